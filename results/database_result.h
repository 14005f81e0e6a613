// SPDX-License-Identifier: GPL-2.0-or-later
// Where a fault of the database becomes a Result. Below this, inside results/, a statement that
// fails throws DatabaseError, so that a question of many statements need not pass each fault up
// by hand and a transaction is undone on the way out; what results/ answers to anything above it
// (a program's run, the command) is a Result, made here and nowhere else.
#pragma once

#include <type_traits>
#include <utility>

#include "results/database.h"
#include "station/result.h"

namespace results {

template <typename T>
struct ResultOf {
  using type = station::Result<T>;
};
template <typename T>
struct ResultOf<station::Result<T>> {
  using type = station::Result<T>;
};
template <>
struct ResultOf<void> {
  using type = station::Result<station::Done>;
};

// Runs `work`, which reads or writes a database: what it gives (a Result passed on as it is), or,
// when the database failed, the Failure whose line `line(error)` makes of the fault.
template <typename Work, typename Line>
auto guarded(Work&& work, Line&& line) -> typename ResultOf<std::invoke_result_t<Work&>>::type {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      return station::Done{};
    } else {
      return work();
    }
  } catch (const DatabaseError& error) {
    return station::Failure{line(error)};
  }
}

}  // namespace results
