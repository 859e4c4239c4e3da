// A value bound to a statement parameter. Every value that reaches the
// catalogue's SQL does so through one of these, never inside the text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace drovik {

// std::monostate binds SQL NULL.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
using SqlParams = std::vector<SqlValue>;

} // namespace drovik
