// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "station/coarse_clock.h"
#include "station/descriptor.h"
#include "station/key_reader.h"
#include "station/panel.h"
#include "station/scoped_signal.h"
#include "station/screen.h"
#include "station/shell_keys.h"

namespace station {
namespace {

volatile std::sig_atomic_t window_resized = 0;

void on_window_change(int) {
  window_resized = 1;
}

std::chrono::nanoseconds monotonic_now() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

// Ctrl-Z (SIGTSTP) only asks for a stop; the terminal makes it where curses may be entered
// (ncurses' own handler would run endwin and a redraw inside whatever curses call it interrupts,
// itself included, or on a screen being freed).
volatile std::sig_atomic_t stop_asked = 0;

void on_stop(int) {
  stop_asked = 1;
}

// The process stops as the default would have it (a group no shell waits for does not), and goes
// on here when continued.
void stop_now() {
  struct sigaction stop_by_default {};
  stop_by_default.sa_handler = SIG_DFL;
  sigemptyset(&stop_by_default.sa_mask);
  struct sigaction ours {};
  if (sigaction(SIGTSTP, &stop_by_default, &ours) != 0) return;
  std::raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace

struct Terminal::Impl {
  std::FILE* tty = nullptr;
  SCREEN* screen = nullptr;
  bool ended = false;
  bool too_small = false;
  bool full_redraw = true;
  std::uint64_t drawn[Screen::kRows] = {};
  const PanelSource* panel = nullptr;
  std::vector<std::string> panel_drawn;
  // Whoever ran us gets their own SIGWINCH handler back when the terminal goes.
  std::optional<ScopedSignalHandler> window_change;

  // The panel goes right of the screen with a one-column gap, only where it has room to be read.
  static constexpr int kPanelColumn = Screen::kColumns + 1;  // counted from 0: column 82
  static constexpr int kPanelMinimumColumns = 112;

  // How stops were handled before the terminal took them (put back when it goes), and whether
  // it did: where they are ignored, or the caller handles them, they stay so.
  struct sigaction stop_found {};
  bool stops_taken = false;

  ~Impl() {
    end_curses();
    if (tty) std::fclose(tty);
    let_go();
  }

  // Before newterm, which installs ncurses' own handler where it finds the default.
  void take_stops() {
    if (sigaction(SIGTSTP, nullptr, &stop_found) != 0 || stop_found.sa_handler != SIG_DFL) return;
    struct sigaction ours {};
    ours.sa_handler = &on_stop;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    stops_taken = sigaction(SIGTSTP, &ours, nullptr) == 0;
  }

  // While the program runs: the shell gets its terminal for the stop, and the program gets its
  // modes and the whole screen back when continued.
  void make_asked_stop() {
    if (!stop_asked || !screen || ended) return;
    stop_asked = 0;
    endwin();
    std::fflush(tty);
    stop_now();
    def_shell_mode();  // what the shell's modes are now, changed or not while it had them
    full_redraw = true;
    doupdate();  // after endwin: the program's modes, and everything drawn again
  }

  // The shell's modes back and everything of curses freed. A stop asked for from the start of
  // restore waits for let_go: the terminal is then the shell's.
  void end_curses() {
    if (!screen) return;
    if (!ended) endwin();
    ended = true;
    delscreen(screen);
    screen = nullptr;
  }

  void let_go() {
    if (!stops_taken) return;
    sigaction(SIGTSTP, &stop_found, nullptr);
    stops_taken = false;
    if (stop_asked) {
      stop_asked = 0;
      std::raise(SIGTSTP);
    }
  }

  void check_size() {
    if (window_resized) {
      window_resized = 0;
      winsize size{};
      if (ioctl(fileno(tty), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
      full_redraw = true;
    }
    bool small = LINES < Screen::kRows || COLS < Screen::kColumns;
    if (small != too_small) full_redraw = true;
    too_small = small;
  }

  void draw(const Screen& screen) {
    check_size();
    if (full_redraw) werase(stdscr);
    if (too_small) {
      if (full_redraw) {
        std::string notice = "This terminal is " + std::to_string(COLS) + "x" +
                             std::to_string(LINES) + "; enlarge it to at least 80x25.";
        mvwaddnstr(stdscr, 0, 0, notice.c_str(), COLS);
        curs_set(0);
        wnoutrefresh(stdscr);
        doupdate();
      }
      full_redraw = false;
      for (auto& gen : drawn) gen = 0;
      return;
    }
    for (int row = 1; row <= Screen::kRows; ++row) {
      if (!full_redraw && drawn[row - 1] == screen.row_generation(row)) continue;
      std::string text = screen.row_text(row);
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
      mvwaddnstr(stdscr, row - 1, 0, text.c_str(), Screen::kColumns);
      drawn[row - 1] = screen.row_generation(row);
    }
    draw_panel();
    full_redraw = false;
    curs_set(1);
    wmove(stdscr, screen.cursor_row() - 1, screen.cursor_column() - 1);
    wnoutrefresh(stdscr);
    doupdate();
  }

  void draw_panel() {
    if (!panel || COLS < kPanelMinimumColumns) {
      panel_drawn.clear();
      return;
    }
    if (full_redraw) panel_drawn.clear();
    const int width = COLS - kPanelColumn;
    std::vector<std::string> panel_text = panel->panel_lines();
    panel_text.resize(static_cast<std::size_t>(LINES));
    panel_drawn.resize(panel_text.size());
    for (std::size_t row = 0; row < panel_text.size(); ++row) {
      std::string& text = panel_text[row];
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
      text.resize(static_cast<std::size_t>(width), ' ');
      if (text == panel_drawn[row]) continue;
      mvwaddnstr(stdscr, static_cast<int>(row), kPanelColumn, text.c_str(), width);
      panel_drawn[row] = std::move(text);
    }
  }

  // The terminal went away (hung up, or its device failed) without a SIGHUP reaching us.
  bool hung_up = false;
  KeyReader reader;

  void read_keys(std::deque<std::uint8_t>& queue) {
    if (!screen) return;
    reader.read([this] { return next_input(); }, &monotonic_now, queue);
    check_hangup();
  }

  // ncurses decodes the sequences the terminal's description names when they have come whole;
  // the bytes of any other (the keypad in application mode, a UTF-8 character, a sequence still
  // arriving) come one by one.
  TerminalInput next_input() {
    for (;;) {
      const int key = wgetch(stdscr);
      if (key == ERR) return {};
      wtimeout(stdscr, 0);
      if (key == KEY_RESIZE) {
        window_resized = 1;
        continue;
      }
      if (key >= 0 && key <= 255)
        return {TerminalInput::Kind::byte, static_cast<std::uint8_t>(key), {}};
      return {TerminalInput::Kind::key, 0, Terminal::pc_codes(key)};
    }
  }

  void check_hangup() {
    pollfd pfd{fileno(tty), POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) hung_up = true;
  }
};

namespace {

class TerminalKeySource final : public KeySource {
 public:
  explicit TerminalKeySource(Terminal::Impl& impl) : impl_(impl) {}

  void poll(std::deque<std::uint8_t>& queue, std::uint64_t) override {
    // Loops ask for keys far more often than anyone types; once a millisecond is plenty.
    auto now = coarse_now();
    if (now < next_poll_) return;
    next_poll_ = now + std::chrono::milliseconds(1);
    if (!impl_.screen) return;
    impl_.make_asked_stop();
    wtimeout(stdscr, 0);
    impl_.read_keys(queue);
  }

  void wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds timeout,
            std::uint64_t) override {
    if (!impl_.screen) return;
    impl_.make_asked_stop();
    // A sequence held is looked at again when its escape delay is up.
    if (const auto due = impl_.reader.deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - monotonic_now());
      timeout = std::clamp(left, std::chrono::milliseconds(0), timeout);
    }
    wtimeout(stdscr, static_cast<int>(timeout.count()));
    impl_.read_keys(queue);
  }

  bool closed() const override { return impl_.hung_up; }
  int fd() const override { return fileno(impl_.tty); }

 private:
  Terminal::Impl& impl_;
  std::chrono::nanoseconds next_poll_{};
};

}  // namespace

std::vector<std::uint8_t> Terminal::pc_codes(int key) {
  if (key >= 0 && key <= 255) return {static_cast<std::uint8_t>(key)};
  // ncurses numbers the shifted function keys F13-F24 and the control ones F25-F36; the PC gives
  // Shift-F1..F10 the codes 84..93 and Ctrl-F1..F10 94..103.
  auto in = [key](int first, int count) {
    return key >= KEY_F(first) && key < KEY_F(first) + count;
  };
  auto code = [key](int first, int pc_first) {
    return std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(pc_first + (key - KEY_F(first)))};
  };
  if (in(1, 10)) return code(1, scan::kF1);
  if (in(13, 10)) return code(13, 84);
  if (in(25, 10)) return code(25, 94);
  if (key == KEY_F(23)) return {0, 135};
  if (key == KEY_F(24)) return {0, 136};
  if (key == KEY_F(35)) return {0, 137};
  if (key == KEY_F(36)) return {0, 138};
  switch (key) {
    case KEY_F(11):
      return {0, scan::kF11};
    case KEY_F(12):
      return {0, scan::kF12};
    case KEY_HOME:
      return {0, scan::kHome};
    case KEY_UP:
      return {0, scan::kUp};
    case KEY_PPAGE:
      return {0, scan::kPageUp};
    case KEY_LEFT:
      return {0, scan::kLeft};
    case KEY_RIGHT:
      return {0, scan::kRight};
    case KEY_END:
      return {0, scan::kEnd};
    case KEY_DOWN:
      return {0, scan::kDown};
    case KEY_NPAGE:
      return {0, scan::kPageDown};
    case KEY_IC:
      return {0, scan::kInsert};
    case KEY_DC:
      return {0, scan::kDelete};
    case KEY_ENTER:
      return {13};
    case KEY_BACKSPACE:
      return {8};
    case KEY_BTAB:
      return {0, 15};
    case KEY_RESIZE:
    case KEY_MOUSE:
      return {};
    default:
      break;
  }
  // Keys the terminal describes by name only (with Ctrl or Shift held).
  if (const char* name = keyname(key)) {
    static const struct {
      const char* name;
      std::uint8_t code;
    } named[] = {{"kLFT5", 115}, {"kRIT5", 116}, {"kEND5", 117}, {"kNXT5", 118}, {"kHOM5", 119},
                 {"kPRV5", 132}, {"kUP5", 141},  {"kDN5", 145},  {"kIC5", 146},  {"kDC5", 147}};
    for (const auto& entry : named)
      if (std::string_view(name) == entry.name) return {0, entry.code};
  }
  // Any other key is still a key: "hit any key" must not ignore it.
  return {0, 0};
}

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() = default;

Result<std::unique_ptr<Terminal>> Terminal::open() {
  auto impl = std::make_unique<Impl>();
  station::Descriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty) {
    // A terminal on standard input or output that is not ours (started by setsid, or from a
    // daemon): the screen would not be shown, and its keys belong to whoever owns it.
    if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)) {
      return Failure{
          "standard input or output is a terminal, but not this program's controlling terminal "
          "(started with setsid?); run it from that terminal's shell, or redirect both to files"};
    }
    return std::unique_ptr<Terminal>();  // no terminal at all: nothing to show the screen on
  }
  impl->tty = fdopen(tty.get(), "r+");
  if (!impl->tty) return std::unique_ptr<Terminal>();
  const int fd = tty.release();  // the stream's now
  impl->window_change.emplace(SIGWINCH, &on_window_change);
  impl->take_stops();
  const char* term_type = std::getenv("TERM");
  if (!term_type || !*term_type) {
    return Failure{
        "TERM is not set, so the terminal's type is unknown; set it to your terminal's type "
        "(for example TERM=xterm)"};
  }
  impl->screen = newterm(nullptr, impl->tty, impl->tty);
  if (!impl->screen) {
    const char* term = std::getenv("TERM");
    return Failure{std::string("the terminal type '") + (term ? term : "") +
                   "' is unknown; set TERM to your terminal's type (for example TERM=xterm)"};
  }
  set_term(impl->screen);
  // The screen is drawn by placing the cursor; a terminal that cannot would show nothing usable.
  const char* place_cursor = tigetstr("cup");
  if (place_cursor == nullptr || place_cursor == reinterpret_cast<char*>(-1)) {
    const char* term = std::getenv("TERM");
    return Failure{
        std::string("the terminal type '") + (term ? term : "") +
        "' cannot place the cursor; set TERM to your terminal's type (for example TERM=xterm)"};
  }
  cbreak();  // Ctrl-C still raises SIGINT
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // ncurses takes a sequence it knows when it has come whole; one still arriving is held by the
  // reader, whose escape delay counts from the last byte, without ncurses blocking a poll loop.
  set_escdelay(0);
  impl->reader = KeyReader(escape_delay_from(std::getenv("ESCDELAY")));
  // Ctrl-S and Ctrl-Q are keys while the program runs, not flow control; the shell's modes,
  // flow control and all, come back at endwin.
  termios modes{};
  if (tcgetattr(fd, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    tcsetattr(fd, TCSANOW, &modes);
    def_prog_mode();
  }
  return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

std::unique_ptr<KeySource> Terminal::key_source() {
  return std::make_unique<TerminalKeySource>(*impl_);
}

void Terminal::give_back(const std::vector<std::uint8_t>& codes) {
  const std::string bytes = shell_bytes(codes);
  if (bytes.empty()) return;
  const int fd = fileno(impl_->tty);
  // The shell shows the keys when it reads them; echoed now they would show twice.
  termios modes{};
  const bool quiet = tcgetattr(fd, &modes) == 0;
  if (quiet) {
    termios no_echo = modes;
    no_echo.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSANOW, &no_echo);
  }
  for (char c : bytes) {
    // Where the kernel forbids it (dev.tty.legacy_tiocsti = 0) the keys are lost, as before.
    if (ioctl(fd, TIOCSTI, &c) != 0) break;
  }
  if (quiet) tcsetattr(fd, TCSANOW, &modes);
}

void Terminal::set_panel(const PanelSource* panel) {
  if (panel == impl_->panel) return;
  impl_->panel = panel;
  impl_->full_redraw = true;  // a panel taken away must not stay standing
}

void Terminal::present(const Screen& screen) {
  if (impl_->ended) return;
  impl_->make_asked_stop();
  impl_->draw(screen);
}

void Terminal::restore(const Screen& screen) {
  if (impl_->ended) return;
  impl_->draw(screen);
  // Terminals with an alternate screen take the program's screen away at endwin; DOS left it
  // standing, so it is written out again on the normal screen, with the prompt below it.
  const char* exit_alternate = tigetstr("rmcup");
  const bool alternate = exit_alternate != nullptr &&
                         exit_alternate != reinterpret_cast<char*>(-1) && *exit_alternate != '\0';
  impl_->end_curses();
  if (alternate) {
    int last = Screen::kRows;
    while (last > 0 && screen.row_trimmed(last).empty()) --last;
    std::string text;
    for (int row = 1; row <= last; ++row) text += screen.row_trimmed(row) + "\n";
    std::fputs(text.c_str(), impl_->tty);
  }
  std::fflush(impl_->tty);
}

void Terminal::let_go() {
  impl_->let_go();
}

}  // namespace station
