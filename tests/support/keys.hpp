#pragma once
// Keys from texts the tests hold: a bad text fails the test that gave it.
#include <gtest/gtest.h>

#include <string_view>

#include "core/tx/public_key.hpp"

namespace tarn_test {

inline tarn_core::tx::PublicKey key(std::string_view text) {
  auto parsed = tarn_core::tx::PublicKey::parse(text);
  if (!parsed) {
    ADD_FAILURE() << "not a key: \"" << text << "\"";
    return {};
  }
  return *parsed;
}

}  // namespace tarn_test
