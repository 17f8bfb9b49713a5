#pragma once
// Small text helpers shared by the modules: UTF-8 checks, Unicode trimming
// and the environment conventions (flags and trimmed values).
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::text {

bool valid_utf8(std::string_view s);
// Trims Unicode white space (as Unicode's White_Space property) from both ends.
std::string trim(std::string_view s);
// The same, as a view into the text (no copy: for secrets).
std::string_view trim_view(std::string_view s);
bool is_unicode_space(char32_t cp);
// Code points of a UTF-8 text; each invalid sequence becomes one U+FFFD.
std::vector<char32_t> code_points(std::string_view s);
void append_utf8(std::string& out, char32_t cp);

// A to Z as a to z; every other byte unchanged.
std::string ascii_lower(std::string_view s);
bool contains(std::string_view text, std::string_view part);
// Every `from` in `s` as `to`, left to right, never inside what was put in;
// an empty `from` changes nothing.
std::string replace_all(std::string s, std::string_view from, std::string_view to);
// Full lower-casing, as for a search: simple mappings, plus the two that
// Unicode's full mapping adds without a language: U+0130 becomes "i" with a
// combining dot, and a capital sigma that ends a word becomes the final form.
std::string lower_full(std::string_view s);
// The number of characters (Unicode scalar values) of UTF-8 text.
std::size_t char_count(std::string_view s);
// The first n characters of UTF-8 text; a character is never split.
std::string first_chars(std::string_view s, std::size_t n);

// Held shared while the environment is read and exclusively while a test
// changes it: setenv can move the array a getenv on another thread walks.
std::shared_mutex& environment_lock();
// A variable's bytes when it is set, whatever they are (a path).
std::optional<std::string> env_bytes(const char* name);
// The raw value of a variable when it is set and valid UTF-8.
std::optional<std::string> env_raw(const char* name);
// A trimmed value; unset when the variable is missing, not UTF-8 or blank.
std::optional<std::string> env_value(const char* name);
// A flag's value counts as set only for "1", "true", "TRUE" and "yes", untrimmed.
bool flag_on(std::string_view value);
// A variable that is set to such a value.
bool env_flag(const char* name);

}  // namespace tarn_core::text
