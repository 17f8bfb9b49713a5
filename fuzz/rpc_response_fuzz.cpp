// The JSON-RPC answer readers over arbitrary bytes: the transport's reading of
// an HTTP body, the envelope, and every typed reader on its result; and the
// market data's price answer read from the same body. A send counts only when
// the node names the transaction's own signature.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/net/rpc_read.hpp"
#include "core/net/rpc_snapshot.hpp"
#include "core/net/rpc_trial.hpp"

using namespace tarn_core::rpc;

namespace {

// The seeds' sendTransaction answers name it.
const std::string kOwnSignature =
    "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";

void check_send_answer(const nlohmann::json& result) {
  auto sent = read::sent_signature(result, kOwnSignature);
  if (sent ? *sent != kOwnSignature : !is_unconfirmed(sent.error())) __builtin_trap();
}

void check_price(std::string_view body) {
  auto price = read_sol_usd(body);
  if (price && (!std::isfinite(*price) || *price < 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const long kStatuses[] = {200, 400, 404, 429, 500};
  const long status = kStatuses[data[0] % 5];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  check_price(body);
  Reply reply = read::http_reply(status, body);
  auto* value = std::get_if<nlohmann::json>(&reply);
  if (!value) return 0;
  Reply inner = read::envelope(*value);
  const nlohmann::json result = std::holds_alternative<nlohmann::json>(inner) ? std::get<nlohmann::json>(inner) : *value;
  (void)read::balance(result);
  (void)read::multiple_accounts(result, 2);
  (void)read::blockhash(result);
  (void)read::blockhash_and_height(result);
  (void)read::priority_fees(result);
  (void)read::signatures(result);
  (void)read::epoch_info(result);
  (void)read::min_rent(result);
  (void)read::account(result);
  (void)read::stake_minimum(result);
  if (auto tokens = read::token_balances(result, "T")) read::sort_by_amount(*tokens);
  (void)read::validators(result);
  (void)read::stake_accounts(result);
  (void)read::simulation(result);
  (void)read::signature_status(result);
  (void)read::landed_signatures(result);
  (void)read::block_height(result);
  check_send_answer(result);
  (void)read::airdrop_signature(result);
  (void)read::token_2022_metadata(result);
  return 0;
}
