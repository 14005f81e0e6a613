// SPDX-License-Identifier: GPL-2.0-or-later
// The checked reader on a document that is no bench: what it says depends only on the keys and
// limits it is given.
#include "sim/checked_toml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::CheckedToml;

constexpr const char* kDocument = R"(size = { width = 4, height = 2.5 }
colour = "teal"

[shelf]
hieght = 3
items = 7
)";

// Takes a plain function pointer, so a case's lambda can convert to it only while it captures
// nothing.
std::string message_of(void (*read)(const CheckedToml&, const toml::table&)) {
  // Parsed outside the try block: if the document itself were refused, the exception would leave
  // the test instead of passing for a case's message.
  const toml::table root = sim::parse_checked_toml(kDocument, "box.toml");
  try {
    read(CheckedToml("box.toml"), root);
  } catch (const sim::BenchFileError& error) {
    return error.what();
  }
  // Matches none of the expected messages, so a read that wrongly passes fails its comparison.
  return "(accepted)";
}

TEST(CheckedToml, NamesFileLineKeyAndWhatIsWrong) {
  const struct {
    const char* what;
    void (*read)(const CheckedToml&, const toml::table&);
    const char* says;
  } cases[] = {
      {"a typo gets the nearest key",
       [](const CheckedToml& file, const toml::table& root) {
         // Only hieght is refused here, since items is among the known keys.
         file.only(*file.table(root, "", "shelf"), "shelf", {"width", "height", "items"});
       },
       "box.toml:5: key 'shelf.hieght': unknown key (did you mean 'height'?)"},
      {"a key near none gets the known ones in the order given",
       [](const CheckedToml& file, const toml::table& root) {
         // label is known but not in the document: the list says what may stand there, not what
         // must.
         file.only(root, "", {"size", "shelf", "label"});
       },
       "box.toml:2: key 'colour': unknown key (known here: size, shelf, label)"},
      {"an integer out of its range",
       [](const CheckedToml& file, const toml::table& root) {
         file.integer(*file.table(root, "", "shelf"), "shelf", "items", 1, 5, "a count");
       },
       "box.toml:6: key 'shelf.items': 7 is out of range (a count, 1 to 5)"},
      {"a fraction where an integer goes",
       [](const CheckedToml& file, const toml::table& root) {
         // 2.5 lies within 0 to 9, so the refusal can come only from the fraction and not from the
         // range.
         file.integer(*file.table(root, "", "size"), "size", "height", 0, 9, "centimetres");
       },
       "box.toml:1: key 'size.height': must be centimetres, not a number with a fraction"},
      {"a number out of its range",
       [](const CheckedToml& file, const toml::table& root) {
         // number_in() is handed the value and its full key, where integer() takes the table, the
         // table's name and the key apart.
         file.number_in(*file.table(root, "", "size")->get("height"), "size.height", 3.0, 9.0,
                        "a length");
       },
       "box.toml:1: key 'size.height': 2.5 is out of range (a length, 3 to 9)"},
      {"a string that is none of the choices",
       [](const CheckedToml& file, const toml::table& root) {
         file.string_in(*root.get("colour"), "colour", {"red", "blue"});
       },
       "box.toml:2: key 'colour': \"teal\" is not one of \"red\", \"blue\""},
      {"a value where a table goes",
       [](const CheckedToml& file, const toml::table& root) { file.table(root, "", "colour"); },
       "box.toml:2: key 'colour': must be a table, not a string"},
      {"a flag that is not true or false",
       [](const CheckedToml& file, const toml::table& root) {
         file.boolean(*file.table(root, "", "shelf"), "shelf", "items");
       },
       "box.toml:6: key 'shelf.items': must be true or false, not an integer"},
      {"no line known is line 1",
       [](const CheckedToml& file, const toml::table&) { file.fail_at(0, "size", "too big"); },
       "box.toml:1: key 'size': too big"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.read), c.says) << c.what;
}

// Not a number and the infinities pass no limit: each is refused as out of range, whether the
// key takes a number with a fraction or only an integer.
TEST(CheckedToml, NotANumberAndInfinityAreOutOfRange) {
  // The sign is dropped from a NaN but kept for minus infinity, so three spellings share the text
  // nan.
  const struct {
    const char* value;
    const char* says;  // the value as the message shows it
  } cases[] = {
      {"nan", "nan"}, {"+nan", "nan"}, {"-nan", "nan"},
      {"inf", "inf"}, {"+inf", "inf"}, {"-inf", "-inf"},
  };
  const CheckedToml file("box.toml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const toml::table root =
        sim::parse_checked_toml(std::string("height = ") + c.value + "\n", "box.toml");
    // A generic lambda, because the reads below capture root and file and so could not go through
    // message_of().
    const auto refusal = [&](auto read) {
      try {
        read();
      } catch (const sim::BenchFileError& error) {
        // Made a std::string explicitly, as both returns must have one type for the lambda's
        // result to be deduced.
        return std::string(error.what());
      }
      return std::string("(accepted)");
    };
    EXPECT_EQ(
        refusal([&] { file.number_in(*root.get("height"), "height", 3.0, 9.0, "a length"); }),
        std::string("box.toml:1: key 'height': ") + c.says + " is out of range (a length, 3 to 9)");
    // A fraction such as 2.5 is refused by integer() for its kind, but these values must get the
    // range message instead.
    EXPECT_EQ(refusal([&] { file.integer(root, "", "height", 0, 9, "centimetres"); }),
              std::string("box.toml:1: key 'height': ") + c.says +
                  " is out of range (centimetres, 0 to 9)");
  }
}

TEST(CheckedToml, GivesTheValuesThatPassTheirChecks) {
  const toml::table root = sim::parse_checked_toml(kDocument, "box.toml");
  const CheckedToml file("box.toml");
  const toml::table& shelf = *file.table(root, "", "shelf");
  // The limits are inclusive: 7 passes with 7 as the upper one.
  EXPECT_EQ(file.integer(shelf, "shelf", "items", 0, 7, "a count"), 7);
  // A key that is not there is no error: the result is empty, and the caller picks the default.
  EXPECT_EQ(file.integer(shelf, "shelf", "width", 0, 7, "a count"), std::nullopt);
  // The document has the integer 4 here, which number_in() accepts and gives back as 4.0.
  EXPECT_EQ(
      file.number_in(*file.table(root, "", "size")->get("width"), "size.width", 1, 9, "a length"),
      4.0);
  EXPECT_EQ(file.string_in(*root.get("colour"), "colour", {"red", "teal"}), "teal");
  // A missing table gives a null pointer. The other lookups dereference the result at once only
  // because the document has those tables.
  EXPECT_EQ(file.table(root, "", "lid"), nullptr);
  EXPECT_NO_THROW(file.only(shelf, "shelf", {"items", "hieght"}));
}

}  // namespace
