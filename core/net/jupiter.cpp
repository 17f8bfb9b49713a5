// The swap service client: orders, signing the order's transaction, execute.
#include "core/net/jupiter.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/net/http.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::jupiter {

using nlohmann::json;

// Shared by all Clients of the process. Client::order clears it once the service refuses the
// referral account, and later orders then skip the referral from the start.
std::atomic<bool> REFERRAL_ENABLED{true};

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Accepts a JSON number or a string that is a number from end to end: "1.5" gives 1.5, while
// "1.5%" and an empty string give nothing.
std::optional<double> json_float(const json& answer, std::string_view member) {
  if (!answer.is_object()) return std::nullopt;
  const auto it = answer.find(member);
  if (it == answer.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return std::nullopt;
  std::string_view s = it->get_ref<const std::string&>();
  // from_chars takes no leading plus, so a single one is dropped. "+-1" keeps its plus and is
  // refused instead of being read as -1.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

using jsonio::member;

std::string string_member(const json& answer, std::string_view name) {
  const json* v = member(answer, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<std::int64_t> i64_member(const json& answer, std::string_view name) {
  const json* v = member(answer, name);
  if (!v) return std::nullopt;
  // Unsigned values are tested first because the library's integer test is true for them too. One
  // above the signed maximum gives nothing instead of wrapping to a negative number; a float such
  // as 1.0 also gives nothing.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

Result<json> read_json(std::string_view body, std::string_view prefix) {
  auto parsed = jsonio::parse(body, jsonio::Duplicates::LastWins);
  if (!parsed) return Error::message(std::string(prefix) + parsed.error().detail());
  return std::move(*parsed);
}

bool success_status(long status) { return status >= 200 && status < 300; }

// What a request to the swap service gave: its JSON on a success status,
// else the mapped error. No answer at all is a transport failure, as the
// node's and the market data's are, so a window can say so in its words.
Result<json> swap_answer(Result<http::Response> response) {
  if (!response) return Error::service_unreached("jupiter: " + response.error().detail());
  if (!success_status(response->status)) return map_http(response->status, response->body);
  return read_json(response->body, "jupiter json: ");
}

// Common to order and execute, so both use the same time-out, size limit and key. A key holding a
// control character makes the exchange fail before anything is sent.
http::Request swap_request(const Client& client, std::string url) {
  http::Request request;
  request.url = std::move(url);
  request.user_agent = service_hosts::user_agent();
  request.timeout_ms = kTimeoutSecs * 1000;
  request.max_body = kMaxAnswerBytes;
  if (client.api_key) request.headers.emplace_back("x-api-key", *client.api_key);
  return request;
}

}  // namespace

std::string jup_mint(std::string_view mint) {
  std::string trimmed = text::trim(mint);
  // The service trades the native asset as its wrapped mint.
  if (tokens::is_sol(trimmed)) return std::string(kWrappedSolMint);
  return trimmed;
}

// Unlike string_member, this also renders values that are not strings: 5 and "5" both come out as
// the text 5, so an amount reads the same either way. A missing member gives an empty string.
std::string json_string(const json& value, std::string_view name) {
  const json* v = member(value, name);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  return jsonio::compact(*v);
}

// Does not fail on absent or oddly typed members; their fields are left empty. An order may
// therefore carry an error text and no transaction, which callers have to check.
Order parse_order(const json& answer) {
  Order order;
  if (const json* plan = member(answer, "routePlan"); plan && plan->is_array()) {
    for (const json& step : *plan) {
      // A route step of the wrong shape only loses its label; the rest of the order stays usable.
      if (!step.is_object()) continue;
      const auto info = step.find("swapInfo");
      if (info == step.end() || !info->is_object()) continue;
      const auto label = info->find("label");
      if (label != info->end() && label->is_string()) order.route_labels.push_back(label->get<std::string>());
    }
  }
  // Keeps three cases apart: no transaction sent, one sent that could not be read, and one read.
  // sign_order_wire picks its error text from this.
  if (const std::string t = string_member(answer, "transaction"); !t.empty()) {
    order.wire = read_transaction(t);
    order.unreadable = !order.wire;
  }
  const json* message = member(answer, "errorMessage");
  // A string errorMessage wins even when it is empty; "error" is consulted only when there is no
  // such string.
  order.error = message && message->is_string() ? message->get<std::string>() : string_member(answer, "error");
  order.in_mint = json_string(answer, "inputMint");
  order.out_mint = json_string(answer, "outputMint");
  order.in_amount = json_string(answer, "inAmount");
  order.out_amount = json_string(answer, "outAmount");
  order.other_amount_threshold = json_string(answer, "otherAmountThreshold");
  order.in_usd_value = json_float(answer, "inUsdValue");
  order.out_usd_value = json_float(answer, "outUsdValue");
  order.price_impact = json_float(answer, "priceImpact");
  if (const json* s = member(answer, "slippageBps"); s && s->is_number_unsigned()) {
    order.slippage_bps = static_cast<std::uint16_t>(s->get<std::uint64_t>() & 0xFFFF);
  }
  order.router = json_string(answer, "router");
  order.mode = json_string(answer, "mode");
  order.fee_bps = json_float(answer, "feeBps");
  order.fee_mint = json_string(answer, "feeMint");
  if (const json* fee = member(answer, "platformFee"); fee && fee->is_object()) {
    order.platform_fee_amount = json_string(*fee, "amount");
  }
  order.request_id = json_string(answer, "requestId");
  const json* gasless = member(answer, "gasless");
  // Only a JSON true counts; the text "true" or a number leaves it false.
  order.gasless = gasless && gasless->is_boolean() && gasless->get<bool>();
  order.error_code = i64_member(answer, "errorCode");
  return order;
}

// A view into this object's own wire, so it must not outlive the object. Positions are stored as
// offsets rather than pointers, which keeps them right when the object is copied or moved.
std::span<const std::uint8_t> OrderTransaction::message_bytes() const {
  return std::span<const std::uint8_t>(wire).subspan(message_at);
}

std::span<const std::uint8_t> OrderTransaction::slot(std::size_t index) const {
  return std::span<const std::uint8_t>(wire).subspan(slots_at + tx::kSignatureSize * index, tx::kSignatureSize);
}

std::optional<OrderTransaction> read_transaction(std::string_view base64) {
  auto wire = tx::decode_b64(base64);
  if (!wire) return std::nullopt;
  return read_wire(std::move(*wire));
}

// Accepts a wire only if the message needs at least one signature, has one slot for each, and
// lists at least that many account keys. sign_order_wire relies on this for its search range and
// for the place it writes to.
std::optional<OrderTransaction> read_wire(bytes::Bytes wire) {
  auto parts = txcheck::split_wire(wire);
  if (!parts) return std::nullopt;
  auto message = txcheck::parse_message(parts->message);
  if (!message || message->account_keys.empty() || message->num_required_signatures == 0 ||
      parts->signature_count != message->num_required_signatures ||
      message->num_required_signatures > message->account_keys.size()) {
    return std::nullopt;
  }
  OrderTransaction out;
  // Measured while the parsed message still points into wire, so this has to come before the move
  // below. With a one-byte count and one 64-byte signature, the message starts at 65 and the slots
  // at 65 - 64 = 1.
  out.message_at = static_cast<std::size_t>(parts->message.data() - wire.data());
  out.slots_at = out.message_at - tx::kSignatureSize * parts->signature_count;
  out.message = std::move(*message);
  out.wire = std::move(wire);
  return out;
}

// A router R with labels A and B gives "R · A → B"; without labels the router stands alone, with
// no separator.
std::string Order::route_summary() const {
  if (route_labels.empty()) return router;
  std::string out = router + " \u00b7 ";
  for (std::size_t i = 0; i < route_labels.size(); ++i) {
    if (i) out += " \u2192 ";
    out += route_labels[i];
  }
  return out;
}

Error map_http(long status, std::string_view body, std::string_view portal) {
  // A body that is not the service's error object is shown only in part: it
  // may be a whole page, or hostile.
  constexpr std::size_t kShownChars = 300;
  // The fallback text: up to 300 characters of the body, with an ellipsis if it was cut. The
  // length is counted in characters, not bytes. A string "error" in a JSON object replaces it
  // below, and "message" is used only if there is none.
  std::string detail = text::char_count(body) > kShownChars ? text::first_chars(body, kShownChars) + "\u2026"
                                                            : std::string(body);
  if (auto parsed = jsonio::parse(body, jsonio::Duplicates::LastWins); parsed && parsed->is_object()) {
    if (const json* e = member(*parsed, "error"); e && e->is_string()) {
      detail = e->get<std::string>();
    } else if (const json* m = member(*parsed, "message"); m && m->is_string()) {
      detail = m->get<std::string>();
    }
  }
  // Tested on the extracted detail in lower case, so the wording's capitals do not matter. This
  // case returns early, and the status and the service's own text are left out.
  if (status == 422 && contains(text::ascii_lower(detail), "signature")) {
    return Error::message(
        "Jupiter rejected the signed swap. The quote may have gone stale, or this route needed a different "
        "signature slot. Wait a second and try again.");
  }
  std::string hint;
  if (status == 401) {
    hint = " Jupiter now requires an API key for higher limits. Get a free key at " + std::string(portal) +
           " and paste it in Settings.";
  }
  return Error::message("jupiter HTTP " + std::to_string(status) + ": " + detail + hint);
}

// A key that is blank after trimming counts as no key, so no empty key header is sent.
Client Client::make(std::optional<std::string> api_key) {
  Client client;
  if (api_key) {
    std::string key = text::trim(*api_key);
    if (!key.empty()) client.api_key = std::move(key);
  }
  return client;
}

// The environment goes before the saved setting, and the program's own variable before the general
// one.
Client Client::from_env_or(std::string_view settings_key) {
  if (auto key = text::env_value("TARN_JUPITER_API_KEY")) return make(std::move(key));
  if (auto key = text::env_value("JUPITER_API_KEY")) return make(std::move(key));
  return make(std::string(settings_key));
}

// Returns the service's JSON unparsed; order turns it into an Order. Addresses are checked before
// the URL is built, so a bad one costs no request.
Result<json> Client::order_json(std::string_view input_mint, std::string_view output_mint, std::uint64_t amount,
                                const std::optional<std::string>& taker,
                                std::optional<std::uint16_t> slippage_bps, bool with_referral) const {
  // Converted before the check, so the native asset's name passes as its wrapped mint and blanks
  // around an address do no harm.
  const std::string in = jup_mint(input_mint);
  const std::string out = jup_mint(output_mint);
  // Only key-shaped text reaches the query: a value can never add a parameter.
  if (!format::looks_like_pubkey(in) || !format::looks_like_pubkey(out)) return Error::invalid_address();
  if (taker && !format::looks_like_pubkey(*taker)) return Error::invalid_address();

  std::string url = base_url + "/order?inputMint=" + http::query_escape(in) +
                    "&outputMint=" + http::query_escape(out) + "&amount=" + std::to_string(amount);
  if (taker) url += "&taker=" + http::query_escape(*taker);
  // Zero is treated like no value: the parameter is left out and the request names no slippage.
  if (slippage_bps && *slippage_bps != 0) url += "&slippageBps=" + std::to_string(*slippage_bps);
  if (priority_fee_lamports) {
    // A fee above the vault limit is lowered to it without an error.
    url += "&priorityFeeLamports=" + std::to_string(std::min(*priority_fee_lamports, fees::kVaultMaxLamports)) +
           "&broadcastFeeType=maxCap";
  }
  // The flag alone is not enough: with an account that is not key-shaped, the request goes out
  // without a referral instead of failing.
  if (with_referral && format::looks_like_pubkey(referral_account)) {
    url += "&referralAccount=" + http::query_escape(referral_account) +
           "&referralFee=" + std::to_string(kReferralFeeBps);
  }

  auto answer = swap_answer(http::get(swap_request(*this, std::move(url))));
  if (!answer) return answer;
  const json* error = member(*answer, "error");
  // An error next to a request id or an output amount is still an order, and parse_order keeps its
  // text in the order. Only an answer with neither becomes a failure here.
  if (error && error->is_string() && !member(*answer, "requestId") && !member(*answer, "outAmount")) {
    return Error::message("jupiter: " + error->get<std::string>());
  }
  return answer;
}

// Asks with the referral first and, only if the service objects to that account, once more without
// it. Any other failure goes back to the caller with no second request.
Result<Order> Client::order(std::string_view input_mint, std::string_view output_mint, std::uint64_t amount,
                            const std::optional<std::string>& taker,
                            std::optional<std::uint16_t> slippage_bps) const {
  // Relaxed order is enough because the flag protects no other data. A thread that still sees the
  // old value only goes through the refused attempt and the retry itself.
  const bool referral = REFERRAL_ENABLED.load(std::memory_order_relaxed) && format::looks_like_pubkey(referral_account);
  auto first = order_json(input_mint, output_mint, amount, taker, slippage_bps, referral);
  if (first) return parse_order(*first);
  if (!referral) return std::move(first).error();
  const std::string text = text::ascii_lower(first.error().text());
  // The error is recognised by its text alone, either as the parameter name or as two words, both
  // in lower case after the conversion above.
  if (!contains(text, "referralaccount") && !contains(text, "referral account")) return std::move(first).error();
  // Cleared before the second request, so it stays off even if that one fails.
  REFERRAL_ENABLED.store(false, std::memory_order_relaxed);
  auto second = order_json(input_mint, output_mint, amount, taker, slippage_bps, false);
  if (!second) return std::move(second).error();
  return parse_order(*second);
}

// Returns a signed copy of the wire and leaves the order unchanged. The steps run from cheap to
// final: a transaction must be there, its fees must pass, the wallet must be a signer, and only
// then is the signing function called.
Result<bytes::Bytes> Client::sign_order_wire(const Order& order, const bytes::Pubkey& signer,
                                             const tx::MessageSigner& sign) const {
  if (!order.wire) {
    return Error::message(order.unreadable ? "The swap service's transaction could not be read."
                                           : "no swap transaction to sign");
  }
  const OrderTransaction& read = *order.wire;
  if (auto blocked = fees::check_parsed(read.message)) return Error::message(*blocked);
  const auto& keys = read.message.account_keys;
  // A Solana message lists its signers first, so the search stops after the required ones. A
  // wallet that appears later is merely an account of the transaction and is refused as a signer.
  const auto signers = keys.begin() + read.message.num_required_signatures;
  const auto found = std::find(keys.begin(), signers, tx::PublicKey(signer));
  if (found == signers) return Error::message("this wallet is not a signer on the swap transaction");
  // Only the message is signed, not the slots before it, so filling in one signature does not
  // spoil another.
  auto signature = sign(read.message_bytes());
  if (!signature) return std::move(signature).error();
  // Only the wallet's own slot: another signer's, empty or not, is left as the service sent it.
  bytes::Bytes wire = read.wire;
  // A signer's position among the keys is also its slot number. For the second of two signers,
  // with slots starting at 1 and 64 bytes each, the signature goes to 1 + 64 * 1 = 65.
  const std::size_t at = read.slots_at + tx::kSignatureSize * static_cast<std::size_t>(found - keys.begin());
  std::copy(signature->begin(), signature->end(), wire.begin() + static_cast<std::ptrdiff_t>(at));
  return wire;
}

// The request id must be the one from the order whose transaction was signed. A success status
// only means that an answer came; read_execution decides from the body whether the swap went
// through.
Result<Execution> Client::execute(const std::string& signed_transaction, const std::string& request_id) const {
  http::Request request = swap_request(*this, base_url + "/execute");
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = jsonio::compact(json{{"requestId", request_id}, {"signedTransaction", signed_transaction}});
  auto answer = swap_answer(http::post(request));
  if (!answer) return std::move(answer).error();
  return read_execution(*answer);
}

Result<Execution> read_execution(const json& answer) {
  Execution done;
  done.status = string_member(answer, "status");
  done.signature = string_member(answer, "signature");
  // A missing or unreadable code becomes -1, so it cannot pass for 0, which means success below.
  done.code = i64_member(answer, "code").value_or(-1);
  done.error = string_member(answer, "error");
  // Either sign of success is enough, but both still need a well-formed signature.
  if (done.code == 0 || done.status == "Success") {
    // The signature is the only handle on what happened: without one the
    // outcome is unknown, and unknown is not success.
    if (!format::looks_like_signature(done.signature)) return Error::message(std::string(kNotConfirmed));
    done.total_input_amount = json_string(answer, "totalInputAmount");
    done.total_output_amount = json_string(answer, "totalOutputAmount");
    return done;
  }
  // The status stands in when the service gave no error text, so the message still says something.
  const std::string detail = done.error.empty() ? done.status : done.error;
  if (done.code == kProgramErrorCode || contains(text::ascii_lower(detail), "program")) {
    return Error::message("Solana rejected this swap (code " + std::to_string(done.code) +
                          "). Often slippage, thin liquidity, or a token rule. Try a smaller amount, or swap "
                          "again in a few seconds.");
  }
  return Error::message("swap failed (code " + std::to_string(done.code) + "): " + detail);
}

// Sends the transaction to a relay as a JSON-RPC call, separate from the swap service: no API key
// is attached, and failures carry the "jito" prefix.
Result<std::string> jito_send_tx(const std::string& transaction_base64, const std::string& relay_host) {
  http::Request request;
  request.url = relay_host + std::string(kRelayPath);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = jsonio::compact(json{{"id", 1},
                                      {"jsonrpc", "2.0"},
                                      {"method", "sendTransaction"},
                                      {"params", json::array({transaction_base64, json{{"encoding", "base64"}}})}});
  request.timeout_ms = kRelayTimeoutSecs * 1000;
  request.max_body = kMaxAnswerBytes;
  auto response = http::post(request);
  if (!response) return Error::message("jito: " + response.error().detail());
  if (!success_status(response->status)) return Error::message("jito: HTTP " + std::to_string(response->status));
  auto answer = read_json(response->body, "jito json: ");
  if (!answer) return std::move(answer).error();
  // JSON-RPC can report a failure inside an HTTP success, so the status check above does not cover
  // it. The error is shown as compact JSON, whatever its shape.
  if (const json* error = member(*answer, "error")) return Error::message("jito: " + jsonio::compact(*error));
  const std::string signature = string_member(*answer, "result");
  // A missing result reads as an empty string and ends here too, so a caller gets either a
  // signature-shaped text or an error.
  if (!format::looks_like_signature(signature)) {
    return Error::message("jito: the relay answered without a transaction signature");
  }
  return signature;
}

}  // namespace tarn_core::jupiter
