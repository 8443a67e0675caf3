// A statement for the history database: fixed SQL text with "?" parameters,
// and the values bound to them. Values never become part of the text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace History {

using SqlValue = std::variant<int64_t, std::u16string>;

struct SqlStatement {
  std::u16string text;
  std::vector<SqlValue> params;  // params[i] binds the i-th "?" of text
};

}  // namespace History
