#pragma once
// The JSON layer every record file and protocol reply goes through.
// Records are built as nlohmann::ordered_json (keys in declaration order);
// free values as nlohmann::json, whose keys print in sorted order.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "core/model/error.hpp"

namespace tarn_core::jsonio {

enum class Duplicates { Refuse, LastWins };

// Parses one JSON text. With Refuse, an object holding one key twice fails
// with a Json error naming the key. Never throws.
Result<nlohmann::json> parse(std::string_view text, Duplicates dup = Duplicates::Refuse);
Result<nlohmann::ordered_json> parse_ordered(std::string_view text,
                                             Duplicates dup = Duplicates::Refuse);

// Two-space indented text, no trailing newline. Invalid UTF-8 in a string
// is replaced rather than thrown.
std::string pretty(const nlohmann::json& value);
std::string pretty(const nlohmann::ordered_json& value);
// One line, no spaces.
std::string compact(const nlohmann::json& value);
std::string compact(const nlohmann::ordered_json& value);

}  // namespace tarn_core::jsonio
