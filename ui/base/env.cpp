// layer: widget-free
#include "ui/base/env.hpp"

#include <shared_mutex>

#include "core/model/env_secret.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"

extern char** environ;

namespace tarn_vault::pages::signer {

namespace txt = tarn_core::text;

namespace {

// Checks the encoding here as well, so a source that passes on invalid UTF-8 gives the same result
// as an unset variable.
std::optional<std::string> read(const EnvSource& env, std::string_view name) {
  auto raw = env(std::string(name));
  if (raw && !txt::valid_utf8(*raw)) return std::nullopt;
  return raw;
}

}  // namespace

const EnvSource& process_env() {
  static const EnvSource source{[](const std::string& name) { return txt::env_raw(name.c_str()); },
                                [] {
                                  // Held for the whole walk, since each entry points into the
                                  // environment itself; the names are copied out before it is
                                  // released.
                                  std::shared_lock reading(txt::environment_lock());
                                  std::vector<std::string> names;
                                  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
                                    const std::string_view entry(*e);
                                    // "HOME=/root" gives "HOME"; an entry without "=" is kept
                                    // whole, because substr accepts npos as its length.
                                    names.emplace_back(entry.substr(0, entry.find('=')));
                                  }
                                  return names;
                                },
                                [](const std::string& name) { return txt::take_env_secret(name.c_str()); }};
  return source;
}

// The source's own secret reader wins when it has one. Otherwise the plain value is copied into
// secret bytes and the intermediate string is wiped before it is freed.
std::optional<tarn_core::bytes::SecretBytes> EnvSource::take(const std::string& name) const {
  if (secret) return secret(name);
  auto raw = value(name);
  if (!raw) return std::nullopt;
  tarn_core::bytes::SecretBytes bytes{std::string_view(*raw)};
  tarn_core::bytes::wipe(*raw);
  return bytes;
}

// A variable holding only white space gives the same empty string as an unset one.
std::string request_value(std::string_view name, const EnvSource& env) {
  auto raw = read(env, name);
  return raw ? txt::trim(*raw) : std::string();
}

bool request_flag(std::string_view name, const EnvSource& env) {
  auto raw = read(env, name);
  return raw && txt::flag_on(*raw);
}

bool signer_mode(const EnvSource& env) {
  for (std::string_view name : tarn_core::signer_vars::kModeFlags) {
    if (request_flag(name, env)) return true;
  }
  return false;
}

}  // namespace tarn_vault::pages::signer
