// Whether a transaction handed to the network landed, decided from the
// node's answers: its status (first as the node has it, then from the whole
// history), the finalized block height, the durable nonce's account, and for
// a transaction noted without its id the finalized slot, the wallet's
// history, a transaction found in it and the first block the node keeps.
// Whatever the node answers, the verdict agrees with what the product's own
// readers make of the answers that were asked for: landed only for a
// confirmed or finalized status without an error, failed on chain only with
// one, expired only once the lifetime is over by the answers and the history
// has been searched, and never from a status the node calls "processed". The
// send's fallback to a second node asks it for the status first: a status
// with an error is no send, and a send counts only under the transaction's
// own id.
//
// The node is a loopback HTTP server in this process (loopback_node.hpp).
//
// Input: one byte (bit 0: the transaction is noted with its id, otherwise
// by the wallet's own signature; bit 1: it was signed against a durable
// nonce), eight bytes each of the last valid block height and the slot it
// was noted at (little-endian), then the answers, each a little-endian u16
// length and the bytes: the first status, every later status, the block
// height, the nonce account, the wallet's signatures, a transaction, the
// send, the finalized slot and the first block the node keeps.
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/outbound/landing.hpp"
#include "core/model/bytes.hpp"
#include "core/model/codec.hpp"
#include "core/net/rpc.hpp"
#include "core/net/rpc_read.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"
#include "fuzz/framed.hpp"
#include "fuzz/loopback_node.hpp"
#include "fuzz/seed_rules.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

constexpr const char* kWallet = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
constexpr const char* kNonceAccount = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
constexpr const char* kGenesis = "GH7ome3EiwEr7tu9JuTh2dpYWBJK3z69Xm1ZE3MEE6JC";

// A signed transaction: its first signature is the id looked up, the
// blockhash its lifetime.
struct Signed {
  bytes::Bytes wire;
  std::string id;
  std::string blockhash;
};

const Signed& signed_transaction() {
  static const Signed s = [] {
    bytes::Pubkey wallet{};
    wallet[0] = 1;
    bytes::Pubkey blockhash{};
    blockhash[0] = 3;
    const tx::PublicKey from(wallet);
    auto wire = tx::unsigned_legacy(from, tx::PublicKey(blockhash), {tx::system_transfer(from, from, 1)});
    if (!wire) std::abort();
    // The first slot follows the one-byte signature count.
    for (std::size_t i = 0; i < 64; ++i) (*wire)[1 + i] = static_cast<std::uint8_t>(i + 7);
    auto first = tx::first_signature(*wire);
    if (!first) std::abort();
    return Signed{*wire, codec::base58_encode(*first), tx::PublicKey(blockhash).text()};
  }();
  return s;
}

// A loopback address nothing listens on: a node that cannot be reached.
std::string unreachable_url() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    std::abort();
  }
  ::close(s);
  return "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port));
}

// The result an answer carries, as the client reads the body: none when the
// request fails.
std::optional<json> result_of(const std::string& body) {
  rpc::Reply reply = rpc::read::http_reply(200, body);
  const json* value = std::get_if<json>(&reply);
  if (!value) return std::nullopt;
  rpc::Reply inner = rpc::read::envelope(*value);
  if (json* result = std::get_if<json>(&inner)) return std::move(*result);
  return std::nullopt;
}

// A status answer as the product reads it; none when it does not read.
using StatusRead = std::optional<std::optional<rpc::SignatureStatus>>;
StatusRead status_of(const std::string& body) {
  auto result = result_of(body);
  if (!result) return std::nullopt;
  auto status = rpc::read::signature_status(*result);
  if (!status) return std::nullopt;
  // Only the node's own "confirmed" or "finalized", or a rooted block of a
  // node that names no level, is read as settled.
  if (*status && result->is_object()) {
    const json& value = (*result)["value"];
    if (value.is_array() && !value.empty() && value[0].is_object()) {
      const auto word = value[0].find("confirmationStatus");
      const auto count = value[0].find("confirmations");
      const bool said_settled = word != value[0].end() && word->is_string()
                                    ? (*word == "confirmed" || *word == "finalized")
                                    : count != value[0].end() && count->is_null();
      if (!said_settled && !(*status)->processed_only) std::abort();
    }
  }
  return StatusRead(std::move(*status));
}

bool settled(const StatusRead& read) { return read && *read && !(*read)->processed_only; }

struct Answers {
  std::string first_status;
  std::string later_status;
  std::string height;
  std::string nonce;
  std::string history;
  std::string transaction;
  std::string send;
  std::string finalized_slot;
  std::string first_block;
};

std::string body(bytes::ByteReader& in) {
  const auto bytes = tarn_fuzz::framed(in);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

tarn_fuzz::LoopbackNode::Answers node_answers(const Answers& a) {
  return {{"getSignatureStatuses", {a.first_status, a.later_status}},
          {"getBlockHeight", {a.height}},
          {"getAccountInfo", {a.nonce}},
          {"getSignaturesForAddress", {a.history}},
          {"getTransaction", {a.transaction}},
          {"sendTransaction", {a.send}},
          {"getSlot", {a.finalized_slot}},
          {"getFirstAvailableBlock", {a.first_block}},
          {"getGenesisHash", {R"({"jsonrpc":"2.0","id":1,"result":")" + std::string(kGenesis) + "\"}"}}};
}

using Asked = std::vector<std::pair<std::string, std::string>>;

std::size_t count(const Asked& asked, std::string_view method) {
  return static_cast<std::size_t>(
      std::count_if(asked.begin(), asked.end(), [&](const auto& a) { return a.first == method; }));
}

// Whether the lifetime is over by the answers: the nonce moved on (or its
// account is gone or no nonce), or the finalized height passed the last valid one.
std::optional<bool> lifetime_over(const outbound::SentTransaction& sent, const Answers& a) {
  if (!sent.nonce_account.empty()) {
    auto result = result_of(a.nonce);
    if (!result) return std::nullopt;
    auto account = rpc::read::account(*result);
    if (!account) return std::nullopt;
    if (!*account) return true;
    auto nonce = tx::read_nonce((*account)->owner, (*account)->data);
    return !nonce || nonce->blockhash.text() != sent.blockhash;
  }
  if (sent.last_valid_height == 0) return false;
  auto result = result_of(a.height);
  if (!result) return std::nullopt;
  auto height = rpc::read::block_height(*result);
  if (!height) return std::nullopt;
  return *height > sent.last_valid_height;
}

// The verdict on a transaction noted with its id.
void check_by_id(const Result<outbound::Landing>& verdict, const outbound::SentTransaction& sent, const Answers& a,
                 const Asked& asked) {
  const std::size_t statuses = count(asked, "getSignatureStatuses");
  if (statuses == 0 || statuses > 2) std::abort();
  const StatusRead first = status_of(a.first_status);
  const StatusRead last = statuses == 1 ? first : status_of(a.later_status);
  if (!verdict) {
    if (!first || (!settled(first) && !lifetime_over(sent, a)) || (statuses == 2 && !last)) return;
    std::abort();  // every answer asked for read, and still no verdict
  }
  if (settled(first) && statuses != 1) std::abort();  // a settled status is the answer at once
  switch (verdict->state) {
    case outbound::Landing::Landed:
    case outbound::Landing::FailedOnChain: {
      if (!settled(last) || verdict->signature != sent.signature) std::abort();
      const bool failed = !(*last)->err.empty();
      if (failed != (verdict->state == outbound::Landing::FailedOnChain)) std::abort();
      if (failed && verdict->detail != (*last)->err) std::abort();
      break;
    }
    case outbound::Landing::Expired: {
      // Not settled, the lifetime over, then not seen in the whole history.
      if (statuses != 2 || !first || settled(first) || !last || *last) std::abort();
      if (lifetime_over(sent, a) != std::optional<bool>(true)) std::abort();
      const auto again = std::find_if(asked.rbegin(), asked.rend(),
                                      [](const auto& r) { return r.first == "getSignatureStatuses"; });
      if (again->second.find("\"searchTransactionHistory\":true") == std::string::npos) std::abort();
      break;
    }
    case outbound::Landing::Pending:
      // Within its lifetime, or only processed once it is over.
      if (statuses == 1 && (settled(first) || lifetime_over(sent, a) != std::optional<bool>(false))) std::abort();
      if (statuses == 2 && !(last && *last && (*last)->processed_only)) std::abort();
      break;
  }
}

std::optional<std::uint64_t> slot_of(const std::string& body, std::string_view method) {
  auto result = result_of(body);
  if (!result) return std::nullopt;
  auto slot = rpc::read::slot(*result, method);
  return slot ? std::optional<std::uint64_t>(*slot) : std::nullopt;
}

// The transaction answer as read, when it was asked for: none when it does
// not read.
std::optional<std::optional<rpc::LandedSignatures>> transaction_of(const Answers& a) {
  auto result = result_of(a.transaction);
  if (!result) return std::nullopt;
  auto landed = rpc::read::landed_signatures(*result);
  if (!landed) return std::nullopt;
  return std::move(*landed);
}

bool carries(const std::optional<rpc::LandedSignatures>& landed, const std::string& signature) {
  return landed && std::find(landed->signatures.begin(), landed->signatures.end(), signature) != landed->signatures.end();
}

// The verdict on a transaction noted by the wallet's own signature only.
void check_by_wallet(const Result<outbound::Landing>& verdict, const outbound::SentTransaction& sent, const Answers& a,
                     const Asked& asked) {
  const bool searched = count(asked, "getSignaturesForAddress") > 0;
  const bool looked_at = count(asked, "getTransaction") > 0;
  if (count(asked, "getSignatureStatuses") != 0) std::abort();  // there is no id to ask for
  if (!verdict) return;
  const auto over = lifetime_over(sent, a);
  const auto transaction = looked_at ? transaction_of(a) : std::nullopt;
  switch (verdict->state) {
    case outbound::Landing::Pending: {
      if (over == std::optional<bool>(false) && !searched) break;
      // Searched: a transaction of the stretch only processed, or not shown yet.
      auto result = result_of(a.history);
      auto history = result ? rpc::read::signatures(*result) : Result<std::vector<rpc::SigInfo>>(Error::message(""));
      const bool processed = history && std::any_of(history->begin(), history->end(),
                                                     [](const rpc::SigInfo& info) { return info.processed_only; });
      const bool unseen = transaction && !*transaction;
      if (!searched || !(processed || unseen)) std::abort();
      break;
    }
    case outbound::Landing::Expired: {
      if (over != std::optional<bool>(true) || !searched) std::abort();
      // A transaction looked at that carries the wallet's signature, or one not shown yet, is no expiry.
      if (looked_at && (!transaction || !*transaction || carries(*transaction, sent.wallet_signature))) std::abort();
      // The history read to its end is whole only when the node keeps the noted slot.
      if (count(asked, "getFirstAvailableBlock") > 0) {
        const auto first = slot_of(a.first_block, "getFirstAvailableBlock");
        if (!first || *first > sent.noted_slot) std::abort();
      }
      break;
    }
    case outbound::Landing::Landed:
    case outbound::Landing::FailedOnChain: {
      if (over != std::optional<bool>(true) || !searched || !looked_at) std::abort();
      if (!transaction || !carries(*transaction, sent.wallet_signature)) std::abort();
      if (verdict->signature != (*transaction)->signatures.front()) std::abort();
      if ((verdict->state == outbound::Landing::FailedOnChain) == (*transaction)->err.empty()) std::abort();
      break;
    }
  }
}

// A send whose first node cannot be reached asks the second one for the
// status before it sends again.
void check_send_fallback(tarn_fuzz::LoopbackNode& node, const Answers& a) {
  static const std::string unreachable = unreachable_url();
  node.answer(node_answers(a), "{}");
  const rpc::Rpc client = rpc::Rpc::with_endpoints(unreachable, {node.url()}, std::string(kGenesis)).with_timeout(5);
  const Signed& s = signed_transaction();
  const auto sent = client.send_transaction(s.wire);
  const Asked asked = node.asked();
  const StatusRead known = count(asked, "getSignatureStatuses") > 0 ? status_of(a.first_status) : StatusRead();
  if (known && *known) {
    // The cluster has it: sent, unless it failed there.
    if (count(asked, "sendTransaction") != 0) std::abort();
    if (sent.ok() != (*known)->err.empty()) std::abort();
  }
  if (sent && *sent != s.id) std::abort();
}

std::string verdict_words(const Result<outbound::Landing>& verdict) {
  if (!verdict) return "no verdict: " + verdict.error().text();
  switch (verdict->state) {
    case outbound::Landing::Landed: return "landed";
    case outbound::Landing::FailedOnChain: return "failed on chain";
    case outbound::Landing::Expired: return "expired";
    case outbound::Landing::Pending: return "pending";
  }
  return {};
}

constexpr tarn_fuzz::SeedRule kSeedRules[] = {
    {"landed_confirmed", "landed"},
    {"landed_finalized", "landed"},
    {"failed_on_chain", "failed on chain"},
    {"processed_is_pending", "pending"},
    {"processed_past_its_lifetime_is_pending", "pending"},
    {"processed_then_dropped", "expired"},
    {"unseen_within_its_lifetime", "pending"},
    {"expired_by_height", "expired"},
    {"landed_between_the_questions", "landed"},
    {"expired_by_nonce", "expired"},
    {"nonce_unmoved_is_pending", "pending"},
    {"status_unreadable", "no verdict"},
    {"by_wallet_landed", "landed"},
    {"by_wallet_failed", "failed on chain"},
    {"by_wallet_expired", "expired"},
    {"by_wallet_within_its_lifetime", "pending"},
    {"by_wallet_without_a_lifetime", "no verdict: The transaction left without a known id"},
    {"by_wallet_processed_in_the_stretch", "pending"},
    {"by_wallet_history_cut_above_the_note", "no verdict: The node keeps no history from before slot 6"},
};

}  // namespace

std::span<const tarn_fuzz::SeedRule> tarn_fuzz_seed_rules() { return kSeedRules; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bytes::ByteReader in(std::span<const std::uint8_t>(data, size));
  const std::uint8_t how = in.u8().value_or(0);
  const std::uint64_t last_valid_height = in.u64_le().value_or(0);
  const std::uint64_t noted_slot = in.u64_le().value_or(0);
  Answers a;
  for (std::string* answer : {&a.first_status, &a.later_status, &a.height, &a.nonce, &a.history, &a.transaction,
                              &a.send, &a.finalized_slot, &a.first_block}) {
    *answer = body(in);
  }

  const Signed& s = signed_transaction();
  outbound::SentTransaction sent;
  sent.blockhash = s.blockhash;
  sent.last_valid_height = last_valid_height;
  sent.noted_slot = noted_slot;
  if (how & 2) sent.nonce_account = kNonceAccount;
  if (how & 1) {
    sent.signature = s.id;
  } else {
    sent.wallet_signature = s.id;
    sent.wallet = kWallet;
  }

  tarn_fuzz::LoopbackNode& node = tarn_fuzz::loopback_node();
  static const rpc::Rpc client = rpc::Rpc::with_endpoints(node.url(), {}, std::nullopt).with_timeout(5);
  node.answer(node_answers(a), "{}");
  const auto verdict = outbound::landing_now(client, sent);
  const Asked asked = node.asked();
  tarn_fuzz::met = verdict_words(verdict);
  if (how & 1) {
    check_by_id(verdict, sent, a, asked);
  } else {
    check_by_wallet(verdict, sent, a, asked);
  }
  check_send_fallback(node, a);
  return 0;
}
