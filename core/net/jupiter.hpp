#pragma once
// The swap service client (its "/swap/v2" interface): an order is a quote
// together with a ready-made swap transaction for the taker; the wallet signs
// that transaction and hands it back to the execute request, which broadcasts
// it. Also the block-engine relay, for transactions signed here.
//
// A swap, in order:
//   auto client = jupiter::Client::from_env_or(settings.jupiter_api_key);
//   client.priority_fee_lamports = fee;                    // optional
//   auto order = client.order(in_mint, out_mint, amount, taker, slippage_bps);
//   // inspect order->wire (the transaction, read once), order->error, the amounts
//   auto signed_wire = client.sign_order_wire(*order, wallet, wallet_signer);
//   auto done = client.execute(base64(*signed_wire), order->request_id);
//
// Whether a swap landed is not the execute answer's to say: the one swap run
// (core/outbound/swap_run.hpp) takes the transaction's own signature from it
// and asks the chain.
//
// Every call blocks (a fresh HTTP connection each, 45-second time-out) and
// fails with a Message error whose text is meant for the user.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/service_hosts.hpp"
#include "core/model/tokens.hpp"
#include "core/tx/message.hpp"
#include "core/tx/parse.hpp"

namespace tarn_core::jupiter {

inline constexpr std::string_view kWrappedSolMint = tokens::kWrappedSolMint;
inline constexpr std::string_view kSwapPath = "/swap/v2";
inline constexpr std::string_view kRelayPath = "/api/v1/transactions";
inline constexpr std::uint64_t kTimeoutSecs = 45;
inline constexpr std::uint64_t kRelayTimeoutSecs = 8;
// An order carries one packet-sized transaction and its route; executions and
// relay answers are a few fields. Nothing bigger is read.
inline constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
inline constexpr unsigned kReferralFeeBps = 50;
// The execute code of a transaction the chain refused in a program.
inline constexpr std::int64_t kProgramErrorCode = 4615041;
// Every answer but one naming the swap's own landed transaction.
inline constexpr std::string_view kNotConfirmed =
    "The swap service did not confirm this swap. Look at Activity before trying again.";

// True until the service refuses the maker's referral; then orders go without
// it for the rest of the process. Only ever cleared.
extern std::atomic<bool> REFERRAL_ENABLED;

// An order's transaction read once, when the answer is: its wire bytes and
// their message. What the sheet shows of its fees, the check, the signing and
// the note all read this, never the text again.
struct OrderTransaction {
  bytes::Bytes wire;
  std::size_t slots_at = 0;    // where the first signature slot starts
  std::size_t message_at = 0;  // where the message starts
  txcheck::ParsedMessage message;

  std::span<const std::uint8_t> message_bytes() const;
  // The signature slot `index` (< the message's required signatures).
  std::span<const std::uint8_t> slot(std::size_t index) const;
  const tx::PublicKey& fee_payer() const { return message.account_keys.front(); }
};

// The transaction of an order's text: a wire transaction whose message reads,
// with a slot for each signature its message asks for and a fee payer among
// them. Nothing for anything else.
std::optional<OrderTransaction> read_transaction(std::string_view base64);
// The same from the wire bytes.
std::optional<OrderTransaction> read_wire(bytes::Bytes wire);

// One order answer. Amounts are raw units as text, as the service wrote them.
struct Order {
  std::vector<std::string> route_labels;
  // The transaction for the taker, read once from the answer's base64: the
  // one copy every reader uses. None when the answer has none, or one that
  // does not read (then `unreadable` is set).
  std::optional<OrderTransaction> wire;
  bool unreadable = false;
  std::string error;
  std::string in_mint;
  std::string out_mint;
  std::string in_amount;
  std::string out_amount;
  std::string other_amount_threshold;  // least output after slippage
  std::optional<double> in_usd_value;
  std::optional<double> out_usd_value;
  std::optional<double> price_impact;
  std::optional<std::uint16_t> slippage_bps;
  std::string router;
  std::string mode;
  std::optional<double> fee_bps;
  std::string fee_mint;
  // The raw units of fee_mint the order's transaction pays the service
  // besides the swap ("platformFee.amount"); empty when it declares none.
  std::string platform_fee_amount;
  std::string request_id;  // handed back to execute
  bool gasless = false;  // the service pays the network fee and signs as the fee payer at execute
  std::optional<std::int64_t> error_code;

  // "router · A → B", or the router alone without labels.
  std::string route_summary() const;
};

// An execute answer that says the swap succeeded. Its signature always looks
// like a transaction signature: an answer without one is kNotConfirmed,
// whatever its status.
struct Execution {
  std::string status;
  std::string signature;
  std::string total_input_amount;
  std::string total_output_amount;
  std::string error;
  std::int64_t code = -1;
};

struct Client {
  // Capped at the most fee the vault lets a transaction take (fees::kVaultMaxLamports).
  std::optional<std::uint64_t> priority_fee_lamports;
  std::optional<std::string> api_key;  // sent as "x-api-key"
  // "{host}/swap/v2"; orders go to "{base}/order", executions to "{base}/execute".
  std::string base_url = service_hosts::swap_host() + std::string(kSwapPath);
  // The maker's referral account; empty sends no referral.
  std::string referral_account = std::string(service_hosts::referral_account());

  // A client with the key trimmed (an empty key is none) and no priority fee.
  static Client make(std::optional<std::string> api_key);
  // The key from TARN_JUPITER_API_KEY, else JUPITER_API_KEY, else the setting.
  static Client from_env_or(std::string_view settings_key);

  // Asks for an order of `amount` raw units of the input mint. Mints may be
  // "SOL"/"native"/empty for wrapped SOL; they and the taker must have the
  // shape of a base58 public key (else InvalidAddress, before any request).
  // A slippage of 0 or none leaves the choice to the service. The referral is
  // retried away once when the service refuses it.
  Result<Order> order(std::string_view input_mint, std::string_view output_mint, std::uint64_t amount,
                      const std::optional<std::string>& taker,
                      std::optional<std::uint16_t> slippage_bps) const;

  // Signs the order's transaction (as read, `order.wire`) in the signer's
  // slot only, behind the fee guard, and answers the signed wire bytes.
  Result<bytes::Bytes> sign_order_wire(const Order& order, const bytes::Pubkey& signer,
                                       const tx::MessageSigner& sign) const;

  // Hands the signed transaction to the service, which broadcasts it.
  Result<Execution> execute(const std::string& signed_transaction, const std::string& request_id) const;

  // The order answer as JSON; with_referral adds the maker's referral.
  Result<nlohmann::json> order_json(std::string_view input_mint, std::string_view output_mint,
                                    std::uint64_t amount, const std::optional<std::string>& taker,
                                    std::optional<std::uint16_t> slippage_bps, bool with_referral) const;
};

// Hands a signed wire transaction (standard base64) to a block engine and
// answers the transaction signature it reports. An answer without one is an
// error ("jito: ..."): acceptance by the relay says nothing about landing.
Result<std::string> jito_send_tx(const std::string& transaction_base64,
                                 const std::string& relay_host = service_hosts::relay_host());

// Internals, exposed for tests.
// Wrapped SOL for "", "sol", "native" (any case); else the trimmed text.
std::string jup_mint(std::string_view mint);
// A member as text: a string's own text, "" when missing, else compact JSON.
std::string json_string(const nlohmann::json& value, std::string_view member);
Order parse_order(const nlohmann::json& answer);
// An execute answer: the Execution of a success, else the user's text.
Result<Execution> read_execution(const nlohmann::json& answer);
// The user text for a failed HTTP exchange with a status.
Error map_http(long status, std::string_view body, std::string_view portal = service_hosts::kSwapPortal);

}  // namespace tarn_core::jupiter
