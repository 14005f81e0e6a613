// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/quarn_schema.h"

#include <limits>
#include <string>

#include "sim/board_kind.h"

namespace sim {
namespace {

constexpr std::string_view kBoards[] = {board_name(BoardKind::quarn16)};
constexpr std::string_view kTopLevel[] = {"quarn", "faults"};
constexpr std::string_view kFaults[] = {"port_a", "port_b", "glitch_interval_ms"};
// The empty path stands for the top level of the file. The keys inside quarn are not listed here;
// read_quarn checks those itself.
constexpr SchemaTable kTables[] = {{"", kTopLevel}, {"faults", kFaults}};

BenchConfig healthy(std::string_view) {
  return healthy_quarn16_bench();
}

// Reads a Quarn bench: the inputs' start and activity, and the ports' faults.
class QuarnReader {
 public:
  explicit QuarnReader(BoardReading& reading)
      : reading_(reading), file_(reading.file), config_(reading.config) {}

  void read(const toml::table& root);

 private:
  // A list of distinct bit numbers 0 to 7, as a mask.
  std::uint8_t bits(const toml::table& parent, std::string_view path, std::string_view key) const {
    // A missing key and an empty list both give mask 0, which means no faulty bits.
    const toml::node* node = parent.get(key);
    if (!node) return 0;
    const std::string full = CheckedToml::join(path, key);
    std::uint8_t mask = 0;
    for (const toml::node& element :
         file_.array_in(*node, full, "an array of bit numbers (0 to 7)")) {
      // The range 0 to 7 keeps the shift below within the eight bits of the mask.
      const auto bit = file_.integer_in(element, full, 0, 7, "a bit number");
      // Tested before the bit is set, so the repeat is what gets reported: [0, 3] builds 0x01 and
      // then 0x09, while a second 3 would find its bit already there.
      if (mask & (1u << bit))
        file_.fail(element, full, "bit " + std::to_string(bit) + " is listed twice");
      mask = static_cast<std::uint8_t>(mask | (1u << bit));
    }
    return mask;
  }

  void read_quarn(const toml::table& quarn);
  void read_faults(const toml::table& faults);

  // All three refer to the caller's objects, so the reading must outlive the reader, and what is
  // read lands directly in its config.
  BoardReading& reading_;
  const CheckedToml& file_;
  BenchConfig& config_;
};

// Each key is optional: one that is absent leaves the value config_ already holds.
void QuarnReader::read_quarn(const toml::table& quarn) {
  file_.only(quarn, "quarn", {"inputs_a", "inputs_b", "activity"});
  auto& q = config_.quarn();
  if (auto a = file_.integer(quarn, "quarn", "inputs_a", 0, 255, "a byte value"))
    q.initial_inputs[0] = static_cast<std::uint8_t>(*a);
  if (auto b = file_.integer(quarn, "quarn", "inputs_b", 0, 255, "a byte value"))
    q.initial_inputs[1] = static_cast<std::uint8_t>(*b);
  const toml::table* activity = file_.table(quarn, "quarn", "activity");
  // Everything below belongs to the activity table, so a new key directly under quarn has to be
  // read above this return.
  if (!activity) return;
  constexpr std::string_view path = "quarn.activity";
  file_.only(*activity, path,
             {"mean_interval_ms", "min_bits", "max_bits", "seed", "between_polls"});
  auto& a = q.activity;
  // Zero is accepted here and means that the inputs never change.
  if (auto ms = file_.integer(*activity, path, "mean_interval_ms", 0, 60'000, "milliseconds"))
    a.mean_interval_ms = static_cast<std::uint32_t>(*ms);
  if (auto n = file_.integer(*activity, path, "min_bits", 1, 16, "a number of inputs"))
    a.min_bits = static_cast<int>(*n);
  if (auto n = file_.integer(*activity, path, "max_bits", 1, 16, "a number of inputs"))
    a.max_bits = static_cast<int>(*n);
  // Compared only after both keys are read, so a single given key is checked against the value
  // already held: min_bits = 6 alone fails against the default max_bits of 4.
  if (a.max_bits < a.min_bits) {
    // The error points at a key the file really contains. This relies on the starting values being
    // in order, as the defaults 1 and 4 are: then a bad pair means at least one key was given, and
    // the dereferenced node exists.
    const bool max_given = activity->get("max_bits") != nullptr;
    file_.fail(*activity->get(max_given ? "max_bits" : "min_bits"),
               max_given ? "quarn.activity.max_bits" : "quarn.activity.min_bits",
               "max_bits (" + std::to_string(a.max_bits) + ") is below min_bits (" +
                   std::to_string(a.min_bits) + ")");
  }
  // TOML integers are signed 64-bit, so the upper limit is that of int64_t although the seed is
  // unsigned.
  if (auto seed = file_.integer(*activity, path, "seed", 0,
                                std::numeric_limits<std::int64_t>::max(), "a whole number"))
    a.seed = static_cast<std::uint64_t>(*seed);
  if (auto between = file_.boolean(*activity, path, "between_polls")) a.between_polls = *between;
}

void QuarnReader::read_faults(const toml::table& faults) {
  // Runs before the general key check, so that a key of another board is met here first.
  reading_.refuse_other_boards_keys(faults, "faults");
  file_.only(faults, "faults", kFaults);
  auto& f = config_.quarn().faults;
  for (int port = 0; port < 2; ++port) {
    const std::string name = port == 0 ? "port_a" : "port_b";
    const toml::table* table_of_port = file_.table(faults, "faults", name);
    if (!table_of_port) continue;
    const std::string path = "faults." + name;
    file_.only(*table_of_port, path, {"latch_misses", "status_never_sets", "glitches"});
    // Both masks are assigned even when their key is absent, which sets them to 0;
    // status_never_sets below keeps its value instead.
    f.ports[port].latch_misses = bits(*table_of_port, path, "latch_misses");
    f.ports[port].glitches = bits(*table_of_port, path, "glitches");
    if (auto never = file_.boolean(*table_of_port, path, "status_never_sets"))
      f.ports[port].status_never_sets = *never;
  }
  // The minimum is 1 because the signal source takes an interval of 0 as no pulses at all. The
  // interval has no effect unless a port also lists glitches.
  if (auto ms = file_.integer(faults, "faults", "glitch_interval_ms", 1, 60'000, "milliseconds"))
    f.glitch_interval_ms = static_cast<std::uint32_t>(*ms);
}

// Both tables are optional and neither depends on the other; a file without them leaves config_ as
// it was.
void QuarnReader::read(const toml::table& root) {
  reading_.refuse_other_boards_keys(root, "");
  if (auto* quarn = file_.table(root, "", "quarn")) read_quarn(*quarn);
  if (auto* faults = file_.table(root, "", "faults")) read_faults(*faults);
}

}  // namespace

// The schema is built on the first call and shared by later ones. Its lambda captures nothing and
// makes a new QuarnReader for each file, so no state carries over from one reading to the next.
const BoardSchema& quarn_schema() {
  static const BoardSchema schema{
      kBoards, healthy, kTables,
      [](BoardReading& reading, const toml::table& root) { QuarnReader(reading).read(root); }};
  return schema;
}

}  // namespace sim
