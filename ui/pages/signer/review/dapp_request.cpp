#include "ui/pages/signer/review/dapp_request.hpp"

#include <set>

#include "core/inspect/policy.hpp"
#include "core/model/codec.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/store/contacts.hpp"
#include "core/store/paths.hpp"
#include "core/tx/tx.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using tc::txcheck::Finding;
using tc::txcheck::Review;

namespace {

constexpr std::uint64_t kWarnFeeLamports = 10'000'000;
constexpr std::uint64_t kMaxFeeLamports = 50'000'000;
// What one sheet can show a person: every finding, and the account and
// instruction lines as far as they fit.
constexpr std::size_t kMaxFindingLines = 200;
constexpr std::size_t kMaxShownLines = 400;
// The sheet shows a message whole before it is signed; one longer than a
// screenful of pages cannot be read there, so it is not signed.
constexpr std::size_t kMaxMessageBytes = 8192;

using tarn_core::jsonio::member;

std::string string_member(const nlohmann::json& request, const char* key) {
  const auto* v = member(request, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A request whose findings a person could not read through is refused.
// Otherwise the account and instruction lines of the transactions are shown
// in order while they fit; from the first that does not fit on, a
// transaction shows its findings and a line that says its others are left out.
void bound_lines(std::vector<Review>& reviews) {
  std::size_t findings = 0;
  for (const Review& r : reviews) findings += r.findings.size();
  if (findings > kMaxFindingLines) {
    reviews = {blocking_review("This request has " + std::to_string(findings) + " findings, more than " +
                               std::to_string(kMaxFindingLines) + " can be shown; the vault does not sign it")};
    return;
  }
  std::size_t room = kMaxShownLines - findings;
  for (Review& r : reviews) {
    const std::size_t lines = r.line_count();
    if (lines <= room) {
      room -= lines;
      continue;
    }
    room = 0;
    r.drop_lines();
    r.findings.push_back(Finding{"Its accounts and instructions are not shown: the request has more lines than one "
                                 "sheet can show.",
                                 "LINES", tc::txcheck::kInfo});
  }
}

}  // namespace

tc::Result<nlohmann::json> wc_request(const SignerRequest& request) {
  if (!request.dapp) return tc::Error::message("Missing WalletConnect request");
  if (!request.dapp->request) return tc::Error::message(request.dapp->error);
  return *request.dapp->request;
}

tc::Result<tc::bytes::Bytes> wc_message_bytes(const nlohmann::json& request) {
  std::string b64 = string_member(request, "message_b64");
  if (!b64.empty()) return tc::tx::decode_b64(b64);
  std::string message = string_member(request, "message");
  std::string encoding = string_member(request, "encoding");
  if (encoding == "base58") {
    auto decoded = tc::codec::base58_decode(tc::text::trim(message));
    if (!decoded || decoded->empty()) return tc::Error::message("message is not base58");
    return std::move(*decoded);
  }
  if (!encoding.empty() && encoding != "utf8" && encoding != "utf-8") {
    return tc::Error::message("unknown message encoding \"" + tc::decode::one_line(encoding, 32) + "\"");
  }
  return tc::bytes::Bytes(message.begin(), message.end());
}

std::vector<std::string> wc_transactions(const nlohmann::json& request) {
  std::vector<std::string> out;
  const auto* list = member(request, "transactions");
  if (!list || !list->is_array() || list->size() > kMaxRequestTransactions) return out;
  for (const auto& item : *list) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

Review blocking_review(std::string text) {
  Review r;
  r.findings.push_back(Finding{std::move(text), "R15", tc::txcheck::kBlock});
  return r;
}

tc::txcheck::ReviewContext dapp_review_context(const tc::store::WalletRecord& record) {
  tc::txcheck::ReviewContext ctx;
  if (auto wallet = tc::tx::PublicKey::parse(record.address)) ctx.wallet = *wallet;
  std::set<tc::tx::PublicKey> seen;
  for (const auto& path : {tc::store::desk_contacts_path(), tc::store::contacts_path()}) {
    if (path.empty()) continue;
    for (const auto& contact : tc::store::load_contacts(path)) {
      // A contact whose address is no key can match no account.
      auto key = tc::tx::PublicKey::parse(contact.address);
      if (key && seen.insert(*key).second) ctx.contact_addresses.push_back(*key);
    }
  }
  ctx.max_sol_per_tx = record.max_sol_per_tx;
  ctx.warn_fee_lamports = kWarnFeeLamports;
  ctx.max_fee_lamports = kMaxFeeLamports;
  ctx.show_pending = true;
  ctx.block_infinite_approve = record.block_infinite_approve;
  // Paid before: the contacts and the sent ledger, as for the wallet's own sends.
  ctx.known_payee = [](const tc::tx::PublicKey& address) { return tc::policy::known_payee(address.text()); };
  return ctx;
}

std::vector<Review> review_wc_request(const nlohmann::json& request, const tc::store::WalletRecord& record,
                                      const tc::rpc::AccountFetch& fetch) {
  auto ctx = dapp_review_context(record);
  std::string method = string_member(request, "method");
  if (method == "solana_signMessage") {
    auto bytes = wc_message_bytes(request);
    if (!bytes) return {blocking_review("Unreadable message: " + bytes.error().text())};
    if (bytes->size() > kMaxMessageBytes) {
      return {blocking_review("This message is " + std::to_string(bytes->size()) +
                              " bytes long, too long to show whole here; the vault signs only what it shows")};
    }
    if (tc::txcheck::message_payload_is_transaction(*bytes)) {
      Review r;
      r.findings.push_back(Finding{"This \"message\" is really a Solana transaction. Signing it could move your "
                                   "funds, so the vault blocks it.",
                                   "R11", tc::txcheck::kBlock});
      return {r};
    }
    return {Review{}};
  }
  if (method == "solana_signAllTransactions") {
    const auto* list = member(request, "transactions");
    if (!list || !list->is_array() || list->empty()) return {blocking_review("dApp sent no transactions")};
    // Refused before any of them is decoded or looked up.
    if (list->size() > kMaxRequestTransactions) {
      return {blocking_review("dApp sent " + std::to_string(list->size()) + " transactions in one request; the vault " +
                              "signs at most " + std::to_string(kMaxRequestTransactions) + " at a time")};
    }
    std::vector<tc::bytes::Bytes> wires;
    for (const auto& item : *list) {
      if (!item.is_string()) return {blocking_review("Unreadable transaction in batch: not a string")};
      auto wire = tc::tx::decode_b64(item.get_ref<const std::string&>());
      if (!wire) return {blocking_review("Unreadable transaction in batch: " + wire.error().text())};
      wires.push_back(std::move(*wire));
    }
    auto reviews = tc::txcheck::review_batch(wires, ctx, fetch);
    bound_lines(reviews);
    return reviews;
  }
  auto wire = tc::tx::decode_b64(string_member(request, "transaction"));
  if (!wire || wire->empty()) return {blocking_review("dApp did not send a readable transaction")};
  std::vector<Review> reviews{tc::txcheck::review_wire(*wire, ctx, fetch)};
  bound_lines(reviews);
  return reviews;
}

std::vector<Review> review_wc_request(const nlohmann::json& request, const tc::store::WalletRecord& record,
                                      const tc::rpc::Rpc& rpc) {
  return review_wc_request(request, record, rpc.account_fetch());
}

}  // namespace tarn_vault::pages::signer
