/*
 * Turns JSON text into library trees and back, handing the reader's failures out as Json errors.
 * Each parse entry point goes through one template, which checks the size, then scans the nesting
 * depth, and then lets the library build the tree, with a callback watching for repeated keys when
 * they are refused. The writers share one error handler, which replaces invalid UTF-8. No state is
 * kept between calls.
 */
#include "core/model/jsonio.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <vector>

namespace tarn_core::jsonio {

namespace {

// "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
std::string strip_prefix(const char* what) {
  std::string s(what);
  if (!s.empty() && s[0] == '[') {
    auto close = s.find("] ");
    if (close != std::string::npos) s.erase(0, close + 2);
  }
  return s;
}

// The reader's "parse error at line L, column C: <what>" as a Json error that
// carries its position the way every Json error shows one.
Error parse_error(const char* what) {
  // The bracketed prefix has to go first, since the pattern below must match from the start.
  std::string s = strip_prefix(what);
  std::size_t line = 0, column = 0;
  int consumed = 0;
  // sscanf does not count %n in its result, so two matches alone do not prove that the colon was
  // reached. A `consumed` above zero does, and it is also where the message proper starts.
  if (std::sscanf(s.c_str(), "parse error at line %zu, column %zu: %n", &line, &column, &consumed) == 2 &&
      consumed > 0) {
    return Error::json(s.substr(static_cast<std::size_t>(consumed)), line, column);
  }
  return Error::json(std::move(s));
}

// Thrown by the parser callback to leave the library's parse at once; parse_impl catches it and
// turns it into a Json error.
struct DuplicateKey {
  std::string key;
};

template <class J>
Result<J> parse_impl(std::string_view text, Duplicates dup, Limits limits) {
  if (text.size() > limits.max_bytes) {
    return Error::json("text of " + std::to_string(text.size()) + " bytes is larger than the " +
                       std::to_string(limits.max_bytes) + " bytes allowed");
  }
  // The limit itself is allowed: with 64, depth 64 passes and 65 fails. Handing it over as the
  // stop value ends the scan at the first bracket that is too deep.
  if (nesting_depth(text, limits.max_depth) > limits.max_depth) {
    return Error::json("nested deeper than " + std::to_string(limits.max_depth) + " levels");
  }
  // One set of keys per object still open, innermost last, so {"a":{"a":1}} passes while
  // {"a":1,"a":2} is refused.
  std::vector<std::set<std::string>> open_objects;
  typename J::parser_callback_t cb = [&](int /*depth*/, nlohmann::json::parse_event_t event,
                                         J& parsed) -> bool {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start: open_objects.emplace_back(); break;
      case E::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case E::key: {
        const auto& stored = parsed.template get_ref<const typename J::string_t&>();
        const std::string_view key(stored.data(), stored.size());
        if (!open_objects.empty() && !open_objects.back().insert(std::string(key)).second) {
          throw DuplicateKey{std::string(key)};
        }
        break;
      }
      default: break;
    }
    // True keeps the value; false would drop it from the tree.
    return true;
  };
  try {
    if (dup == Duplicates::Refuse) return J::parse(text.begin(), text.end(), cb);
    return J::parse(text.begin(), text.end());
  } catch (const DuplicateKey& d) {
    return Error::json("duplicate key \"" + d.key + "\"");
  } catch (const nlohmann::json::parse_error& e) {
    return parse_error(e.what());
  } catch (const nlohmann::json::exception& e) {
    return Error::json(strip_prefix(e.what()));
  }
}

}  // namespace

std::size_t nesting_depth(std::string_view text, std::size_t stop_above) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > stop_above) return deepest;
        }
        break;
      case ']':
      case '}':
        // A stray closing bracket leaves the depth at zero; the unsigned count would otherwise
        // wrap to a huge number.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

Result<nlohmann::json> parse(std::string_view text, Duplicates dup, Limits limits) {
  return parse_impl<nlohmann::json>(text, dup, limits);
}

Result<nlohmann::ordered_json> parse_ordered(std::string_view text, Duplicates dup, Limits limits) {
  return parse_impl<nlohmann::ordered_json>(text, dup, limits);
}

Result<SecretJson> parse_secret(std::string_view text, Limits limits) {
  return parse_impl<SecretJson>(text, Duplicates::Refuse, limits);
}

SecretString compact(const SecretJson& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pretty(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string pretty(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  // The pointer leads into `value` itself and lasts only as long as that member does.
  return it == value.end() ? nullptr : &*it;
}

}  // namespace tarn_core::jsonio
