// The signing side of a foreign transaction (a dApp's or a swap service's
// base64 wire): the fee guard, the signer keys and the slot that is signed.
// The first byte picks which of the message's signer keys signs (and, with
// its top bit, that the rest is the base64 text itself rather than the wire
// bytes). A signed wire keeps every byte but the signer's slot, the signer
// saw exactly the message bytes, and nothing is signed that the fee guard
// blocks or that is not the signer's to sign.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/codec.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/message.hpp"

using namespace tarn_core;

namespace {

// The signature count and where the slots start, read here on its own.
std::optional<std::pair<std::size_t, std::size_t>> slot_count(std::span<const std::uint8_t> wire) {
  std::size_t value = 0;
  for (std::size_t i = 0; i < 3 && i < wire.size(); ++i) {
    value |= static_cast<std::size_t>(wire[i] & 0x7f) << (7 * i);
    if ((wire[i] & 0x80) == 0) return std::make_pair(value, i + 1);
  }
  return std::nullopt;
}

// A message that passes the fee guard is one whose fee can be read.
void check_guard(std::span<const std::uint8_t> message) {
  const auto budget = fees::budget_from_message(message);
  if (!fees::check_message(message) && !budget) __builtin_trap();
  for (std::size_t max : {std::size_t{1}, std::size_t{3}, std::size_t{256}}) {
    auto keys = tx::message_signer_keys(message, max);
    if (keys && (keys->empty() || keys->size() > max)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  check_guard(rest);

  std::string b64;
  if (pick & 0x80) b64.assign(reinterpret_cast<const char*>(rest.data()), rest.size());
  else b64 = codec::base64_encode(rest);
  auto decoded = tx::decode_b64(b64);
  bytes::Bytes wire = decoded ? std::move(*decoded) : bytes::Bytes();

  // The signer: one of the message's own signer keys when they read, else a stranger.
  std::optional<std::size_t> message_at;
  tx::Pubkey signer{};
  signer.fill(0xee);
  if (auto count = slot_count(wire); count && count->first <= (wire.size() - count->second) / tx::kSignatureSize) {
    message_at = count->second + tx::kSignatureSize * count->first;
    const std::span<const std::uint8_t> message = std::span<const std::uint8_t>(wire).subspan(*message_at);
    check_guard(message);
    if (auto keys = tx::message_signer_keys(message, count->first)) signer = (*keys)[(pick & 0x7f) % keys->size()];
  }

  tx::Signature made;
  made.fill(0x5a);
  int calls = 0;
  std::vector<std::uint8_t> seen;
  auto signed_wire = tx::sign_wire_b64_with(b64, signer, [&](std::span<const std::uint8_t> message) {
    ++calls;
    seen.assign(message.begin(), message.end());
    return Result<tx::Signature>(made);
  });
  if (!signed_wire) {
    if (calls != 0) __builtin_trap();
    return 0;
  }
  if (calls != 1 || !decoded || !message_at) __builtin_trap();
  const std::span<const std::uint8_t> message = std::span<const std::uint8_t>(wire).subspan(*message_at);
  if (!std::equal(seen.begin(), seen.end(), message.begin(), message.end())) __builtin_trap();
  if (fees::check_message(message)) __builtin_trap();

  // Only the signer's slot (its first place among the signer keys) changed.
  auto keys = tx::message_signer_keys(message, slot_count(wire)->first);
  if (!keys) __builtin_trap();
  const std::size_t slot = static_cast<std::size_t>(std::find(keys->begin(), keys->end(), signer) - keys->begin());
  if (slot >= keys->size()) __builtin_trap();
  const std::size_t at = slot_count(wire)->second + tx::kSignatureSize * slot;
  const bytes::Bytes& out = signed_wire->wire;
  if (out.size() != wire.size()) __builtin_trap();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool in_slot = i >= at && i < at + tx::kSignatureSize;
    if (out[i] != (in_slot ? made[i - at] : wire[i])) __builtin_trap();
  }
  // The texts are the wire's own.
  auto back = tx::decode_b64(signed_wire->base64);
  if (!back || *back != out) __builtin_trap();
  const std::size_t first = slot_count(wire)->second;
  if (signed_wire->signature != codec::base58_encode(std::span<const std::uint8_t>(out).subspan(first, 64))) {
    __builtin_trap();
  }
  return 0;
}
