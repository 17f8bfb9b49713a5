#include "core/model/env_secret.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/model/text.hpp"

extern char** environ;

namespace tarn_core::text {

std::optional<bytes::SecretBytes> take_env_secret(const char* name) {
  std::unique_lock writing(environment_lock());
  const std::string_view wanted(name);
  std::optional<bytes::SecretBytes> value;
  // A block may name a variable twice; getenv reads the first.
  std::vector<char*> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.size() <= wanted.size() || !entry.starts_with(wanted) || entry[wanted.size()] != '=') continue;
    if (!value) value.emplace(entry.substr(wanted.size() + 1));
    entries.push_back(*e);
  }
  if (entries.empty()) return std::nullopt;
  // Unset first, while the entries still carry the name it looks for. The
  // strings stay where they are (the block the process started with, or
  // what setenv allocated and never frees), so the wipe is in place; the
  // name goes too, so /proc/<pid>/environ does not even say it was set.
  ::unsetenv(name);
  for (char* entry : entries) bytes::wipe(entry, std::strlen(entry));
  return value;
}

}  // namespace tarn_core::text
