// Whether a transaction handed to the network landed, decided from the
// node's answers: its status over the whole history (the transaction's own
// record when the node fails that question), the finalized block height, the
// durable nonce's account, the first block the node keeps, and for a
// transaction noted without its id the finalized slot, the wallet's history
// page by page and the transactions found in it. Whatever the node answers,
// the verdict is the one the rules give for what the product's own readers
// make of the answers that were asked for: landed only for a confirmed or
// finalized status (or the transaction's record) without an error, failed on
// chain only with one, never from a status the node calls "processed", and
// expired only once the lifetime is over, nothing shows it and the node keeps
// its blocks back to the slot it was noted at. The search of the wallet's
// history asks for each page from where the last one ended (the first from
// the place a look kept), fetches exactly the transactions of its stretch
// (from the noted slot to the end of the lifetime; later ones cost nothing
// but their page), stops at the first entry below the noted slot, and ends
// the look not knowing at a full page that ends where it was asked to start
// or after kMaxPagesPerLook pages; the place it keeps is the last entry
// before any it could not settle. The send's fallback to a second node asks
// it for the status first: a status with an error is no send, and a send
// counts only under the transaction's own id.
//
// The node is a loopback HTTP server in this process (loopback_node.hpp).
//
// Input: one byte (bit 0: the transaction is noted with its id, otherwise
// by the wallet's own signature; bit 1: it was signed against a durable
// nonce; bit 2: the node's history goes round, its pages served again from
// the first, so that one look can read kMaxPagesPerLook of them), eight
// bytes each of the last valid block height, the slot it was noted at and
// the end of the lifetime an earlier look kept (little-endian; 0: none),
// then the answers, each a little-endian u16 length and the bytes: the
// signature the earlier search got to, the first status, every later status,
// the block height, the nonce account, a count byte and that many pages of
// the wallet's signatures, a count byte and that many transactions (each
// method's answers served in order, the last again), the send, the finalized
// slot and the first block the node keeps.
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/outbound/landing.hpp"
#include "core/model/bytes.hpp"
#include "core/model/codec.hpp"
#include "core/model/jsonio.hpp"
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

// The input's first byte.
enum How : std::uint8_t { kById = 1, kByNonce = 2, kGoesRound = 4 };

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
  std::vector<std::string> history;       // the pages of the wallet's signatures
  bool goes_round = false;                // served again from the first once they run out
  std::vector<std::string> transactions;  // the answers to getTransaction
  std::string send;
  std::string finalized_slot;
  std::string first_block;
};

std::string body(bytes::ByteReader& in) {
  const auto bytes = tarn_fuzz::framed(in);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::vector<std::string> bodies(bytes::ByteReader& in) {
  std::vector<std::string> out(in.u8().value_or(0));
  for (std::string& one : out) one = body(in);
  return out;
}

// What the node serves for a method's request number `i`: its answers in
// order, the last again once they run out, "{}" when it has none.
const std::string& served(const std::vector<std::string>& answers, std::size_t i) {
  static const std::string otherwise = "{}";
  return answers.empty() ? otherwise : answers[std::min(i, answers.size() - 1)];
}

// The page served for history request number `i`: a history that goes
// round serves as many pages as one look reads.
const std::string& served_page(const Answers& a, std::size_t i) {
  if (!a.goes_round || a.history.empty()) return served(a.history, i);
  return a.history[std::min<std::size_t>(i, outbound::kMaxPagesPerLook) % a.history.size()];
}

tarn_fuzz::LoopbackNode::Answers node_answers(const Answers& a) {
  std::vector<std::string> pages = a.history;
  if (a.goes_round && !pages.empty()) {
    pages.clear();
    for (std::size_t i = 0; i <= outbound::kMaxPagesPerLook; ++i) pages.push_back(served_page(a, i));
  }
  return {{"getSignatureStatuses", {a.first_status, a.later_status}},
          {"getBlockHeight", {a.height}},
          {"getAccountInfo", {a.nonce}},
          {"getSignaturesForAddress", std::move(pages)},
          {"getTransaction", a.transactions},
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

// The parameters of each request for `method`, in the order they came.
std::vector<json> params_of(const Asked& asked, std::string_view method) {
  std::vector<json> out;
  for (const auto& [name, request] : asked) {
    if (name != method) continue;
    const json parsed = json::parse(request, nullptr, false);
    const auto params = parsed.is_object() ? parsed.find("params") : parsed.end();
    out.push_back(parsed.is_object() && params != parsed.end() ? *params : json());
  }
  return out;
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

std::optional<std::uint64_t> slot_of(const std::string& body, std::string_view method) {
  auto result = result_of(body);
  if (!result) return std::nullopt;
  auto slot = rpc::read::slot(*result, method);
  return slot ? std::optional<std::uint64_t>(*slot) : std::nullopt;
}

// Whether the node keeps its blocks back to the noted slot: only then does
// its history tell that a transaction is not there.
bool kept_back_to(std::uint64_t noted_slot, const Answers& a) {
  const auto first = slot_of(a.first_block, "getFirstAvailableBlock");
  return first && *first <= noted_slot;
}

// A transaction answer as read: none when it does not read.
std::optional<std::optional<rpc::LandedSignatures>> record_of(const std::string& body) {
  auto result = result_of(body);
  if (!result) return std::nullopt;
  auto landed = rpc::read::landed_signatures(*result);
  if (!landed) return std::nullopt;
  return std::move(*landed);
}

// A page of the wallet's signatures as read: none when it does not read.
std::optional<std::vector<rpc::SigInfo>> page_of(const std::string& body) {
  auto result = result_of(body);
  if (!result) return std::nullopt;
  auto page = rpc::read::signatures(*result);
  if (!page) return std::nullopt;
  return std::move(*page);
}

bool carries(const rpc::LandedSignatures& landed, const std::string& signature) {
  return std::find(landed.signatures.begin(), landed.signatures.end(), signature) != landed.signatures.end();
}

// What a look must end in by the rules.
struct Outcome {
  enum Kind { Seen, Pending, Expired, Unknown } kind = Unknown;
  std::string err;        // Seen: the chain's error, empty when it succeeded
  std::string signature;  // Seen: the id it was seen by
};

Outcome seen(std::string err, std::string signature) { return {Outcome::Seen, std::move(err), std::move(signature)}; }
Outcome pending() { return {Outcome::Pending, {}, {}}; }
Outcome expired() { return {Outcome::Expired, {}, {}}; }
Outcome unknown() { return {}; }

void expect(const Result<outbound::Landing>& verdict, const Outcome& outcome) {
  if (!verdict) {
    if (outcome.kind != Outcome::Unknown) std::abort();  // every answer asked for read, and still no verdict
    return;
  }
  switch (outcome.kind) {
    case Outcome::Unknown: std::abort();  // a verdict where the answers do not tell
    case Outcome::Pending:
      if (verdict->state != outbound::Landing::Pending) std::abort();
      break;
    case Outcome::Expired:
      if (verdict->state != outbound::Landing::Expired) std::abort();
      break;
    case Outcome::Seen: {
      const auto state = outcome.err.empty() ? outbound::Landing::Landed : outbound::Landing::FailedOnChain;
      if (verdict->state != state || verdict->detail != outcome.err || verdict->signature != outcome.signature) {
        std::abort();
      }
      break;
    }
  }
}

// The verdict on a transaction noted with its id.
void check_by_id(const Result<outbound::Landing>& verdict, const outbound::SentTransaction& sent, const Answers& a,
                 const Asked& asked) {
  if (count(asked, "getSignaturesForAddress") != 0 || count(asked, "getSlot") != 0) std::abort();
  for (const auto& [method, request] : asked) {
    // A status question is over the whole history.
    if (method == "getSignatureStatuses" && request.find("\"searchTransactionHistory\":true") == std::string::npos) {
      std::abort();
    }
  }
  const std::vector<std::string> statuses = {a.first_status, a.later_status};
  std::size_t questions = 0;
  std::size_t records = 0;
  std::size_t first_blocks = 0;
  // One status question: the node's status, or when it fails that, the
  // transaction's own record (a record is never only processed).
  const auto question = [&]() -> StatusRead {
    StatusRead status = status_of(served(statuses, questions++));
    if (status) return status;
    const auto record = record_of(served(a.transactions, records++));
    if (!record || !*record) return std::nullopt;
    return StatusRead(std::optional<rpc::SignatureStatus>(rpc::SignatureStatus{false, (*record)->err}));
  };
  const Outcome outcome = [&] {
    const StatusRead first = question();
    if (!first) return unknown();
    if (settled(first)) return seen((*first)->err, sent.signature);  // the answer at once
    const auto over = lifetime_over(sent, a);
    if (!over) return unknown();
    if (!*over) return pending();
    // It may have landed between the two questions.
    const StatusRead last = question();
    if (!last) return unknown();
    if (*last) return (*last)->processed_only ? pending() : seen((*last)->err, sent.signature);
    ++first_blocks;
    return kept_back_to(sent.noted_slot, a) ? expired() : unknown();
  }();
  if (count(asked, "getSignatureStatuses") != questions || count(asked, "getTransaction") != records ||
      count(asked, "getFirstAvailableBlock") != first_blocks) {
    std::abort();
  }
  expect(verdict, outcome);
}

// Whether a request for a page of the wallet's history asks for a full page
// older than `before` (empty: from the newest).
bool asks_before(const json& params, const std::string& before) {
  if (!params.is_array() || params.size() != 2 || params[0] != kWallet || !params[1].is_object()) return false;
  const json& options = params[1];
  const auto limit = options.find("limit");
  if (limit == options.end() || *limit != outbound::kHistoryPageSize) return false;
  const auto from = options.find("before");
  return before.empty() ? from == options.end() : from != options.end() && *from == before;
}

bool asks_for(const json& params, const std::string& signature) {
  return params.is_array() && !params.empty() && params[0] == signature;
}

// How far a search of the wallet's history must get by the rules.
struct Search {
  std::size_t pages = 0;    // the pages it asks for
  std::size_t fetched = 0;  // the transactions it asks for
  bool unsettled = false;   // a transaction of the stretch was not shown settled
  std::string place;        // the signature it keeps: everything newer was looked at
};

// The search from the kept place through the stretch that ends at `end`:
// how it ends, or none when it read the whole stretch without finding it.
std::optional<Outcome> search(const outbound::SentTransaction& sent, std::uint64_t end, const Answers& a,
                              const std::vector<json>& pages_asked, const std::vector<json>& fetched_asked,
                              Search& s) {
  std::string before = sent.place.searched_before;
  // Each page given is read once, however often it is served.
  std::map<const std::string*, std::optional<std::vector<rpc::SigInfo>>> read;
  for (;;) {
    // Each page from where the last one ended.
    if (s.pages >= pages_asked.size() || !asks_before(pages_asked[s.pages], before)) std::abort();
    const std::string& given = served_page(a, s.pages++);
    auto known = read.find(&given);
    if (known == read.end()) known = read.emplace(&given, page_of(given)).first;
    const auto& page = known->second;
    if (!page) return unknown();
    for (const rpc::SigInfo& entry : *page) {
      if (entry.slot < sent.noted_slot) return std::nullopt;  // passed the noted slot
      if (entry.slot <= end) {
        // Of the stretch: fetched, in order, unless the node shows it only processed.
        if (entry.processed_only) {
          s.unsettled = true;
          continue;
        }
        if (s.fetched >= fetched_asked.size() || !asks_for(fetched_asked[s.fetched], entry.signature)) std::abort();
        const auto record = record_of(served(a.transactions, s.fetched++));
        if (!record) return unknown();
        if (!*record) {
          s.unsettled = true;  // not shown yet
          continue;
        }
        if (carries(**record, sent.wallet_signature)) return seen((*record)->err, (*record)->signatures.front());
      }
      if (!s.unsettled) s.place = entry.signature;
    }
    if (page->size() < outbound::kHistoryPageSize) return std::nullopt;  // the history's start
    // A node that pages no further back, or as many pages as one look reads.
    if (page->back().signature == before || s.pages >= outbound::kMaxPagesPerLook) return unknown();
    before = page->back().signature;
  }
}

// The verdict on a transaction noted by the wallet's own signature only, and
// the place the look kept (`after`).
void check_by_wallet(const Result<outbound::Landing>& verdict, const outbound::SentTransaction& sent,
                     const outbound::SentTransaction& after, const Answers& a, const Asked& asked) {
  if (count(asked, "getSignatureStatuses") != 0) std::abort();  // there is no id to ask for
  const auto pages_asked = params_of(asked, "getSignaturesForAddress");
  const auto fetched_asked = params_of(asked, "getTransaction");
  std::uint64_t end = sent.place.lifetime_end_slot;
  Search s;
  s.place = sent.place.searched_before;
  std::size_t slots = 0;
  std::size_t first_blocks = 0;
  const Outcome outcome = [&] {
    // Without a lifetime it is never over: nothing tells where to look.
    if (sent.last_valid_height == 0 && sent.nonce_account.empty()) {
      if (!asked.empty()) std::abort();
      return unknown();
    }
    if (end == 0) {
      const auto over = lifetime_over(sent, a);
      if (!over) return unknown();
      if (!*over) return pending();
      // Read once the lifetime was seen over: the end of the stretch.
      ++slots;
      const auto slot = slot_of(a.finalized_slot, "getSlot");
      if (!slot) return unknown();
      end = std::max<std::uint64_t>(*slot, 1);
    } else if (count(asked, "getBlockHeight") != 0 || count(asked, "getAccountInfo") != 0) {
      std::abort();  // a kept end is not asked for again
    }
    if (const auto found = search(sent, end, a, pages_asked, fetched_asked, s)) return *found;
    if (s.unsettled) return pending();
    ++first_blocks;
    return kept_back_to(sent.noted_slot, a) ? expired() : unknown();
  }();
  if (count(asked, "getSlot") != slots || pages_asked.size() != s.pages || fetched_asked.size() != s.fetched ||
      count(asked, "getFirstAvailableBlock") != first_blocks) {
    std::abort();
  }
  // The place is kept, failed or not.
  if (after.place.lifetime_end_slot != end || after.place.searched_before != s.place) std::abort();
  expect(verdict, outcome);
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
    {"landed_by_its_record", "landed"},
    {"by_id_history_cut_above_the_note", "no verdict: The node keeps no history from before slot 6"},
    {"by_wallet_passes_the_noted_slot", "expired"},
    {"by_wallet_not_shown_yet", "pending"},
    {"by_wallet_landed_past_a_full_page", "landed"},
    {"by_wallet_node_pages_no_further", "no verdict: The node does not page further back"},
    {"by_wallet_long_history_goes_on_later", "no verdict: The wallet's history is long"},
    {"by_wallet_goes_on_from_its_place", "landed"},
};

}  // namespace

std::span<const tarn_fuzz::SeedRule> tarn_fuzz_seed_rules() { return kSeedRules; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bytes::ByteReader in(std::span<const std::uint8_t>(data, size));
  const std::uint8_t how = in.u8().value_or(0);
  const std::uint64_t last_valid_height = in.u64_le().value_or(0);
  const std::uint64_t noted_slot = in.u64_le().value_or(0);
  const std::uint64_t kept_end = in.u64_le().value_or(0);
  // A kept place is text as the record writes it: bytes that are not, replaced.
  const std::string kept_before = json::parse(jsonio::compact(json(body(in)))).get<std::string>();
  Answers a;
  for (std::string* answer : {&a.first_status, &a.later_status, &a.height, &a.nonce}) *answer = body(in);
  a.history = bodies(in);
  a.transactions = bodies(in);
  for (std::string* answer : {&a.send, &a.finalized_slot, &a.first_block}) *answer = body(in);
  a.goes_round = (how & kGoesRound) != 0;

  const Signed& s = signed_transaction();
  outbound::SentTransaction sent;
  sent.blockhash = s.blockhash;
  sent.last_valid_height = last_valid_height;
  sent.noted_slot = noted_slot;
  sent.place = {kept_end, kept_before};
  if (how & kByNonce) sent.nonce_account = kNonceAccount;
  if (how & kById) {
    sent.signature = s.id;
  } else {
    sent.wallet_signature = s.id;
    sent.wallet = kWallet;
  }
  const outbound::SentTransaction noted = sent;

  tarn_fuzz::LoopbackNode& node = tarn_fuzz::loopback_node();
  static const rpc::Rpc client = rpc::Rpc::with_endpoints(node.url(), {}, std::nullopt).with_timeout(5);
  node.answer(node_answers(a), "{}");
  const auto verdict = outbound::landing_now(client, sent);
  const Asked asked = node.asked();
  tarn_fuzz::met = verdict_words(verdict);
  if (how & kById) {
    check_by_id(verdict, noted, a, asked);
  } else {
    check_by_wallet(verdict, noted, sent, a, asked);
  }
  check_send_fallback(node, a);
  return 0;
}
