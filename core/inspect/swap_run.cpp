#include "core/inspect/swap_run.hpp"

#include <string>
#include <utility>

#include "core/inspect/wire.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::swap_run {

Result<rpc::SentTransaction> noted_swap(std::string_view signed_b64, const rpc::Rpc& node) {
  auto wire = tx::decode_b64(signed_b64);
  if (!wire) return std::move(wire).error();
  // The order's blockhash is no newer than the latest, so its last valid
  // height is no later than the latest's: waiting to that is waiting enough.
  auto latest = node.get_latest_blockhash_and_height();
  if (!latest) return std::move(latest).error();
  if (auto sent = rpc::sent_transaction(*wire, latest->second)) return sent;
  auto parts = txcheck::split_wire(*wire);
  if (!parts) return Error::message(parts.error());
  auto message = txcheck::parse_message(parts->message);
  if (!message) return Error::message(message.error());
  return rpc::SentTransaction{"", message->recent_blockhash.text(), latest->second, "", ""};
}

Result<jupiter::Execution> run(const jupiter::Client& client, const jupiter::Order& order,
                               const swap_order::Shown& shown, const rpc::Rpc& node, const tx::MessageSigner& sign,
                               const BeforeSend& before_send) {
  if (!order.transaction || order.transaction->empty()) return Error::message(std::string(kNoTransaction));
  if (auto checked = swap_order::check(*order.transaction, shown, node); !checked) return std::move(checked).error();
  auto signed_b64 = client.sign_order_with(order, shown.wallet.bytes(), sign);
  if (!signed_b64) return std::move(signed_b64).error();
  if (before_send) {
    constexpr std::string_view kNotNoted = "The swap could not be noted before sending, so it was not sent: ";
    auto sent = noted_swap(*signed_b64, node);
    if (!sent) return Error::message(std::string(kNotNoted) + sent.error().text());
    if (auto noted = before_send(*sent); !noted) return Error::message(std::string(kNotNoted) + noted.error().text());
  }
  return client.execute(*signed_b64, order.request_id);
}

}  // namespace tarn_core::swap_run
