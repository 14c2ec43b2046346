#pragma once

// What the sync-control cache and the compare database share over the SQL
// library Storekeep: values written as quoted literals, which Storekeep
// binds as parameters of one prepared statement (outside input never
// becomes SQL), and a query read row by row.

#include "outside/Storekeep/Storekeep.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// 'text' with every apostrophe doubled.
std::u16string SqlText(std::u16string_view text);
std::u16string SqlInteger(std::int64_t value);

// Runs a query on an open handle and hands each row to `row` (which reads
// its columns by index; a null field is no text). False when the handle is
// not open or the query fails.
[[nodiscard]] bool
QueryRows(INT handle, const std::u16string& sql,
          const std::function<void(const std::function<const WCHAR*(INT)>&)>& row);
