#pragma once
// layer: widget-free
// The process environment as the program reads it: a variable's raw value
// through a source that tests replace, a request variable trimmed, a mode
// flag. Below every page, so the main window's presets and the signer's
// request read one variable the same way. No GTK here.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"

namespace tarn_vault::pages::signer {

// The environment: a variable's raw value (nullopt when it is unset or not
// valid UTF-8), and the names of every variable it sets, which an agent
// task's check reads whole.
struct EnvSource {
  std::function<std::optional<std::string>(const std::string& name)> value;
  std::function<std::vector<std::string>()> names;
  // A secret's bytes, whatever they are. The process's own environment gives
  // the variable up as it is read, so it is read once; a source without
  // this reads a secret as any other value.
  std::function<std::optional<tarn_core::bytes::SecretBytes>(const std::string& name)> secret = {};

  std::optional<std::string> operator()(const std::string& name) const { return value(name); }
  std::optional<tarn_core::bytes::SecretBytes> take(const std::string& name) const;
};
const EnvSource& process_env();

// One request variable trimmed of Unicode white space; empty when unset or
// not valid UTF-8. For the main window's presets, which read a variable or
// two and no file, and for the signer's request, which reads them all.
std::string request_value(std::string_view name, const EnvSource& env = process_env());
// Exactly "1", "true", "TRUE" or "yes", untrimmed.
bool request_flag(std::string_view name, const EnvSource& env = process_env());
// Whether the program runs as a signer window: one of the mode flags is set.
bool signer_mode(const EnvSource& env = process_env());

}  // namespace tarn_vault::pages::signer
