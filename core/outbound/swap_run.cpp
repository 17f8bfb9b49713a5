#include "core/outbound/swap_run.hpp"

#include <sodium.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/model/codec.hpp"
#include "core/model/i18n.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::swap_run {

namespace {

bool empty_slot(std::span<const std::uint8_t> slot) {
  return std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; });
}

Error not_confirmed() { return Error::message(std::string(jupiter::kNotConfirmed)); }

// The chain's last word on a swap the service said it landed, in the one
// wording of a landing. A gasless swap that failed cost the wallet no fee.
Outcome settled(const outbound::Landing& landing, const outbound::SentTransaction& sent, jupiter::Execution answer,
                bool wallet_pays_fee) {
  if (landing.state == outbound::Landing::Landed) {
    return Landed{landing.signature.empty() ? sent.signature : landing.signature, std::move(answer)};
  }
  // Failed on chain or expired: nothing of it is on its way any more.
  return Failure{Step::Landing, Error::message(outbound::landing_text(landing, wallet_pays_fee)), std::nullopt};
}

}  // namespace

Result<outbound::SentTransaction> noted_swap(const jupiter::OrderTransaction& order, std::span<const std::uint8_t> signed_wire,
                                        const tx::PublicKey& wallet, const rpc::Rpc& node) {
  // The order's blockhash is no newer than the latest, so its last valid
  // height is no later than the latest's: waiting to that is waiting enough.
  auto latest = node.get_latest_blockhash_and_height();
  if (!latest) return std::move(latest).error();
  // Read before it leaves: it cannot land in this slot or an older one.
  auto slot = node.get_finalized_slot();
  if (!slot) return std::move(slot).error();
  outbound::SentTransaction sent{{}, order.message.recent_blockhash.text(), latest->second, "", "", "", "", *slot};
  const auto first = signed_wire.subspan(order.slots_at, tx::kSignatureSize);
  if (!empty_slot(first)) {
    sent.signature = codec::base58_encode(first);
    return sent;
  }
  const auto& keys = order.message.account_keys;
  const auto signers = keys.begin() + order.message.num_required_signatures;
  const auto own = std::find(keys.begin(), signers, wallet);
  if (own == signers) return Error::message("the wallet does not sign this transaction");
  const auto at = static_cast<std::size_t>(own - keys.begin()) * tx::kSignatureSize;
  sent.wallet_signature = codec::base58_encode(signed_wire.subspan(order.slots_at + at, tx::kSignatureSize));
  sent.wallet = wallet.text();
  return sent;
}

Result<jupiter::Execution> verdict(const jupiter::OrderTransaction& order, std::span<const std::uint8_t> signed_wire,
                                   const jupiter::Execution& answer) {
  auto named = codec::base58_decode(answer.signature);
  if (!named || named->size() != tx::kSignatureSize || sodium_init() < 0) return not_confirmed();
  const auto first = signed_wire.subspan(order.slots_at, tx::kSignatureSize);
  if (!empty_slot(first) && !std::equal(first.begin(), first.end(), named->begin(), named->end())) {
    return not_confirmed();
  }
  const auto message = order.message_bytes();
  if (crypto_sign_verify_detached(named->data(), message.data(), message.size(), order.fee_payer().data()) != 0) {
    return not_confirmed();
  }
  return answer;
}

Outcome run(const jupiter::Client& client, const jupiter::Order& order, const swap_order::Shown& shown,
            const rpc::Rpc& node, const tx::MessageSigner& sign, const BeforeSend& before_send, const Wait& wait) {
  if (!order.wire) return Failure{Step::Check, Error::message(std::string(kNoTransaction)), std::nullopt};
  if (auto checked = swap_order::check(*order.wire, shown, node); !checked) {
    return Failure{Step::Check, std::move(checked).error(), std::nullopt};
  }
  auto signed_wire = client.sign_order_wire(order, shown.wallet.bytes(), sign);
  if (!signed_wire) return Failure{Step::Sign, std::move(signed_wire).error(), std::nullopt};
  constexpr std::string_view kNotNoted = "The swap could not be noted before sending, so it was not sent: ";
  auto sent = noted_swap(*order.wire, *signed_wire, shown.wallet, node);
  if (!sent) return Failure{Step::Note, Error::message(std::string(kNotNoted) + sent.error().text()), std::nullopt};
  if (before_send) {
    if (auto noted = before_send(*sent); !noted) {
      return Failure{Step::Note, Error::message(std::string(kNotNoted) + noted.error().text()), std::nullopt};
    }
  }
  auto answer = client.execute(codec::base64_encode(*signed_wire), order.request_id);
  if (!answer) return Failure{Step::Execute, std::move(answer).error(), *sent};
  auto named = verdict(*order.wire, *signed_wire, *answer);
  if (!named) return Failure{Step::Execute, std::move(named).error(), *sent};
  if (sent->signature.empty()) {
    // The id the service's fee payer signed, verified over these bytes: the
    // note gains it, so that a later look-up need not wait for the lifetime.
    sent->signature = named->signature;
    if (before_send) (void)before_send(*sent);
  }
  auto landing = outbound::await_landing(node, *sent, wait);
  if (!landing) return Failure{Step::Landing, std::move(landing).error(), *sent};
  return settled(*landing, *sent, std::move(*named), order.wire->fee_payer() == shown.wallet);
}

std::string failure_text(const Failure& failure) {
  // The sentence on the first line is the catalog's; the details after it are the service's or the node's own.
  const std::string error = failure.error.text();
  const std::size_t line = error.find('\n');
  std::string text(i18n::tr(std::string_view(error).substr(0, line)));
  if (line != std::string::npos) text += error.substr(line);
  if (failure.noted) text.append("\n").append(i18n::tr(kMayHaveGone));
  return text;
}

}  // namespace tarn_core::swap_run
