#pragma once
// The fuzz inputs that carry several parts frame each one the same way: a
// 16-bit length, then that many bytes, or what is left when fewer remain.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "core/model/bytes.hpp"

namespace tarn_fuzz {

inline std::optional<std::span<const std::uint8_t>> framed(tarn_core::bytes::ByteReader& in) {
  const auto length = in.u16_le();
  if (!length) return std::nullopt;
  return in.bytes(std::min<std::size_t>(*length, in.remaining()));
}

}  // namespace tarn_fuzz
