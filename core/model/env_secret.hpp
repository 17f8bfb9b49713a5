#pragma once
// A secret handed to a program in its environment (a key, a mint's keypair):
// taken out of the environment as it is read, so that neither a later
// getenv nor another process reading /proc/<pid>/environ finds it.
#include <optional>

#include "core/model/bytes.hpp"

namespace tarn_core::text {

// The variable's bytes, read once into wiped storage; every "NAME=value"
// entry of it is then overwritten in place in the environment block and the
// variable is unset. Nothing when it is not set. What the caller needs
// later it keeps from this one read: the environment no longer has it.
std::optional<bytes::SecretBytes> take_env_secret(const char* name);

}  // namespace tarn_core::text
