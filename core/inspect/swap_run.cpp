/*
 * Checks a swap order, has it signed, notes it if asked, sends it for execution and accepts the
 * answer only when its signature verifies. run drives these steps and stops at the first error, so
 * each can rely on the ones before it. noted_swap and verdict both read the first signature slot
 * of the signed bytes, which is still blank when another key signs there at execute.
 */
#include "core/inspect/swap_run.hpp"

#include <sodium.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/inspect/swap_trial.hpp"
#include "core/model/codec.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::swap_run {

namespace {

// An unsigned slot is all zero bytes, so a single nonzero byte counts it as filled.
bool empty_slot(std::span<const std::uint8_t> slot) {
  return std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; });
}

Error not_confirmed() { return Error::message(std::string(jupiter::kNotConfirmed)); }

}  // namespace

Result<rpc::SentTransaction> noted_swap(const jupiter::OrderTransaction& order, std::span<const std::uint8_t> signed_wire,
                                        const rpc::Rpc& node) {
  // The order's blockhash is no newer than the latest, so its last valid
  // height is no later than the latest's: waiting to that is waiting enough.
  auto latest = node.get_latest_blockhash_and_height();
  if (!latest) return std::move(latest).error();
  // signed_wire must reach at least kSignatureSize bytes past slots_at, since subspan requires the
  // range to exist.
  const auto first = signed_wire.subspan(order.slots_at, tx::kSignatureSize);
  const std::string id = empty_slot(first) ? std::string() : codec::base58_encode(first);
  return rpc::SentTransaction{id, order.message.recent_blockhash.text(), latest->second, "", ""};
}

Result<jupiter::Execution> verdict(const jupiter::OrderTransaction& order, std::span<const std::uint8_t> signed_wire,
                                   const jupiter::Execution& answer) {
  auto named = codec::base58_decode(answer.signature);
  // The size is tested before libsodium reads a full signature through the raw pointer.
  // sodium_init returns 1 when already initialised, so only a negative result is a failure.
  if (!named || named->size() != tx::kSignatureSize || sodium_init() < 0) return not_confirmed();
  const auto first = signed_wire.subspan(order.slots_at, tx::kSignatureSize);
  if (!empty_slot(first) && !std::equal(first.begin(), first.end(), named->begin(), named->end())) {
    return not_confirmed();
  }
  const auto message = order.message_bytes();
  // For a slot left blank this is the only proof that the named signature belongs to the order;
  // zero means it verified.
  if (crypto_sign_verify_detached(named->data(), message.data(), message.size(), order.fee_payer().data()) != 0) {
    return not_confirmed();
  }
  return answer;
}

Result<jupiter::Execution> run(const jupiter::Client& client, const jupiter::Order& order,
                               const swap_order::Shown& shown, const rpc::Rpc& node, const tx::MessageSigner& sign,
                               const BeforeSend& before_send) {
  if (!order.transaction || order.transaction->empty()) return Error::message(std::string(kNoTransaction));
  if (!order.wire) return swap_order::refusal("The swap service's transaction could not be read.");
  if (auto checked = swap_order::check(*order.wire, shown, node); !checked) return std::move(checked).error();
  auto signed_wire = client.sign_order_wire(order, shown.wallet.bytes(), sign);
  if (!signed_wire) return std::move(signed_wire).error();
  // Without a callback the blockhash lookup is skipped too, so its failure can stop only a swap
  // that is to be noted.
  if (before_send) {
    constexpr std::string_view kNotNoted = "The swap could not be noted before sending, so it was not sent: ";
    auto sent = noted_swap(*order.wire, *signed_wire, node);
    if (!sent) return Error::message(std::string(kNotNoted) + sent.error().text());
    if (auto noted = before_send(*sent); !noted) return Error::message(std::string(kNotNoted) + noted.error().text());
  }
  auto answer = client.execute(codec::base64_encode(*signed_wire), order.request_id);
  if (!answer) return std::move(answer).error();
  return verdict(*order.wire, *signed_wire, *answer);
}

}  // namespace tarn_core::swap_run
