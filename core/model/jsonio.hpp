#pragma once
// The JSON layer every record file and protocol reply goes through.
// Records are built as nlohmann::ordered_json (keys in declaration order);
// free values as nlohmann::json, whose keys print in sorted order.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"

namespace tarn_core::jsonio {

// Plain heap memory that is wiped before it is given back.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    bytes::wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
// A JSON value that may hold secrets (a request with a password or a phrase):
// every string and node it ever allocates, also while it is read or written,
// is wiped when freed.
using SecretJson = nlohmann::basic_json<std::map, std::vector, SecretString, bool, std::int64_t, std::uint64_t, double,
                                        WipingAllocator>;

enum class Duplicates { Refuse, LastWins };

// Everything this system reads nests a few levels deep; a hostile text
// nested thousands deep would overflow the stack of whatever walks it.
inline constexpr std::size_t kMaxDepth = 64;
// Files and answers past this are refused before they are read into a tree.
inline constexpr std::size_t kMaxTextBytes = 32 * 1024 * 1024;

struct Limits {
  std::size_t max_depth = kMaxDepth;
  std::size_t max_bytes = kMaxTextBytes;
};

// The member of an object, or nothing for any other value or a missing key.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);

// Parses one JSON text. The size and the nesting depth are checked on the
// text before any value is built, so no value that comes back is deeper than
// the limit. With Refuse, an object holding one key twice fails with a Json
// error naming the key. Never throws.
Result<nlohmann::json> parse(std::string_view text, Duplicates dup = Duplicates::Refuse, Limits limits = {});
Result<nlohmann::ordered_json> parse_ordered(std::string_view text, Duplicates dup = Duplicates::Refuse,
                                             Limits limits = {});

Result<SecretJson> parse_secret(std::string_view text, Limits limits = {});
// One line, no spaces, in wiped memory.
SecretString compact(const SecretJson& value);

// The deepest nesting of arrays and objects in a JSON text, counted without
// parsing it (strings are skipped, so brackets inside them do not count).
// Stops counting once past `stop_above`.
std::size_t nesting_depth(std::string_view text, std::size_t stop_above = SIZE_MAX);

// Two-space indented text, no trailing newline. Invalid UTF-8 in a string
// is replaced rather than thrown.
std::string pretty(const nlohmann::json& value);
std::string pretty(const nlohmann::ordered_json& value);
// One line, no spaces.
std::string compact(const nlohmann::json& value);
std::string compact(const nlohmann::ordered_json& value);

}  // namespace tarn_core::jsonio
