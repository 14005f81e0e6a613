// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/ttl_display.h"

#include <cstdio>

#include "kinds/board_registers.h"

namespace kinds {
namespace {

// The values as the report's array holds them.
Field<TtlDisplay> values_field() {
  Field<TtlDisplay> field;
  field.key = "values";
  field.column = "ttl_values";
  // The whole array goes into one cell as JSON text.
  field.read = [](const ReadJson& values) -> Cell { return values.dump(); };
  field.write = [](const TtlDisplay& test) -> Json { return test.values; };
  return field;
}

const Field<TtlDisplay> kFields[] = {
    field<&TtlDisplay::samples>("samples", "samples"),
    values_field(),
    field<&TtlDisplay::values_truncated>("values_truncated", "values_truncated"),
};

std::string hex_byte(std::uint8_t value) {
  // Two digits and the terminating zero; 10 gives "0A".
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

void TtlDisplay::write(Json& json) const {
  write_fields(*this, kFields, json);
}

const Storage& TtlDisplay::storage() {
  static const Storage storage{kName, columns_of(kFields), [](const ReadJson&, FailureCount&) {}};
  return storage;
}

void TtlDisplayRecording::access(TtlDisplay& test, const station::PortAccess& access) {
  if (access.kind != station::PortAccess::Kind::read || access.port != kTtl) return;
  ++test.samples;
  // last_ starts empty, so the first sample is kept even when it is 00. A repeat is counted but
  // not stored: FF, FF, FE gives three samples and two values.
  if (last_ == access.value) return;
  last_ = access.value;
  // Both lists grow together, so value_ns[i] is the time of values[i]; the page pairs them by
  // index. Past the limit samples still counts.
  if (test.values.size() < TtlDisplay::kMaxValues) {
    test.values.push_back(hex_byte(access.value));
    test.value_ns.push_back(access.time_ns);
  } else
    test.values_truncated = true;
}

}  // namespace kinds
