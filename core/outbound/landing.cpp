#include "core/outbound/landing.hpp"

#include <algorithm>
#include <thread>

#include "core/inspect/instructions/instructions.hpp"
#include "core/inspect/wire.hpp"
#include "core/model/codec.hpp"
#include "core/model/i18n.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"

namespace tarn_core::outbound {

namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The nonce account of a message whose first instruction advances one, as
// the typed parse reads the System program's AdvanceNonceAccount.
std::string advanced_nonce(const txcheck::ParsedMessage& message) {
  if (message.instructions.empty()) return {};
  const auto& first = message.instructions.front();
  if (first.program_index >= message.account_keys.size() ||
      message.account_keys[first.program_index] != tx::ids::kSystemProgram) {
    return {};
  }
  // The accounts as far as the message names them.
  std::vector<tx::AccountMeta> accounts;
  for (const auto index : first.accounts) {
    if (index >= message.account_keys.size()) break;
    accounts.push_back(tx::readonly(message.account_keys[index]));
  }
  const instructions::Typed typed = instructions::parse_system(first.data, accounts);
  const auto* advance = std::get_if<instructions::system::AdvanceNonce>(&typed);
  return advance && advance->nonce ? advance->nonce->text() : std::string();
}

Landing from_status(const rpc::SignatureStatus& status, const std::string& signature) {
  if (!status.err.empty()) return {Landing::FailedOnChain, status.err, signature};
  return {Landing::Landed, {}, signature};
}

// Whether the transaction can no longer be included.
Result<bool> lifetime_over(const rpc::Rpc& rpc, const SentTransaction& sent) {
  if (!sent.nonce_account.empty()) {
    auto account = rpc.get_account(sent.nonce_account);
    if (!account) return std::move(account).error();
    // A closed, emptied or no longer initialised nonce account cannot validate the transaction any more.
    if (!*account) return true;
    auto nonce = tx::read_nonce((*account)->owner, (*account)->data);
    if (!nonce) return true;
    return nonce->blockhash.text() != sent.blockhash;
  }
  if (sent.last_valid_height == 0) return false;
  auto height = rpc.get_finalized_block_height();
  if (!height) return std::move(height).error();
  return *height > sent.last_valid_height;
}

// Whether a transaction noted without an id can be found once its lifetime
// is over: that end must be known, and the wallet's own signature.
bool findable_by_wallet(const SentTransaction& sent) {
  return !sent.wallet_signature.empty() && !sent.wallet.empty() &&
         (sent.last_valid_height != 0 || !sent.nonce_account.empty());
}

// A transaction noted without an id, once it can no longer land: the one of
// the wallet's newest that carries the wallet's own signature.
Result<Landing> by_wallet_signature(const rpc::Rpc& rpc, const SentTransaction& sent) {
  if (!findable_by_wallet(sent)) {
    return Error::message("The transaction left without a known id (another party signs its first slot): it "
                          "cannot be looked up");
  }
  auto over = lifetime_over(rpc, sent);
  if (!over) return std::move(over).error();
  if (!*over) return Landing{};
  auto newest = rpc.get_signatures(sent.wallet, kWalletSearchDepth);
  if (!newest) return std::move(newest).error();
  for (const rpc::SigInfo& info : *newest) {
    auto landed = rpc.get_landed_signatures(info.signature);
    if (!landed) return std::move(landed).error();
    if (!*landed) continue;
    const auto& signatures = (*landed)->signatures;
    if (signatures.empty() || std::find(signatures.begin(), signatures.end(), sent.wallet_signature) == signatures.end()) {
      continue;
    }
    return from_status(rpc::SignatureStatus{false, (*landed)->err}, signatures.front());
  }
  return Landing{Landing::Expired, {}, {}};
}

}  // namespace

Result<SentTransaction> sent_transaction(std::span<const std::uint8_t> wire, std::uint64_t last_valid_height,
                                         std::string nonce_account) {
  auto parts = txcheck::split_wire(wire);
  if (!parts) return Error::message(parts.error());
  auto message = txcheck::parse_message(parts->message);
  if (!message) return Error::message(message.error());
  auto first = tx::first_signature(wire);
  if (!first) return std::move(first).error();
  if (all_zero(*first)) return Error::message("the transaction's first signature is not there yet");
  SentTransaction sent;
  sent.signature = codec::base58_encode(*first);
  sent.blockhash = message->recent_blockhash.text();
  sent.last_valid_height = last_valid_height;
  sent.nonce_account = nonce_account.empty() ? advanced_nonce(*message) : std::move(nonce_account);
  return sent;
}

Result<Landing> landing_now(const rpc::Rpc& rpc, const SentTransaction& sent) {
  if (sent.signature.empty()) return by_wallet_signature(rpc, sent);
  auto status = rpc.get_signature_status(sent.signature);
  if (!status) return std::move(status).error();
  if (*status) return (*status)->processed_only ? Landing{} : from_status(**status, sent.signature);
  auto over = lifetime_over(rpc, sent);
  if (!over) return std::move(over).error();
  if (!*over) return Landing{};
  // It may have landed between the two questions; once the lifetime is over
  // the history holds the last word.
  auto again = rpc.get_signature_status(sent.signature);
  if (!again) return std::move(again).error();
  if (*again) return (*again)->processed_only ? Landing{} : from_status(**again, sent.signature);
  return Landing{Landing::Expired, {}, {}};
}

Result<Landing> await_landing(const rpc::Rpc& rpc, const SentTransaction& sent, std::chrono::milliseconds poll,
                              unsigned max_failures, const Sleep& sleep) {
  unsigned failures = 0;
  for (;;) {
    auto landing = landing_now(rpc, sent);
    if (landing && landing->state != Landing::Pending) return landing;
    if (landing && sent.nonce_account.empty() && sent.last_valid_height == 0 && !sent.signature.empty()) {
      return Error::message("Transaction " + sent.signature +
                            " has not landed, and when it expires is unknown: it may still land");
    }
    // One that can be found neither by its id nor by the wallet's signature.
    if (!landing && sent.signature.empty() && !findable_by_wallet(sent)) return landing;
    if (!landing && ++failures >= max_failures) {
      return Error::message("Could not learn whether transaction " +
                            (sent.signature.empty() ? "signed as " + sent.wallet_signature : sent.signature) +
                            " landed: " + landing.error().text());
    }
    if (landing) failures = 0;
    if (sleep) {
      sleep(poll);
    } else {
      std::this_thread::sleep_for(poll);
    }
  }
}

std::string landing_text(const Landing& landing, bool wallet_pays_fee) {
  switch (landing.state) {
    case Landing::Landed: return std::string(i18n::tr("The transaction landed on the chain."));
    case Landing::FailedOnChain:
      return i18n::said(wallet_pays_fee
                            ? "The transaction reached the chain but failed ({detail}); nothing moved but its network fee."
                            : "The transaction reached the chain but failed ({detail}); nothing moved, and its fee was "
                              "paid by another party.",
                        {{"{detail}", landing.detail}});
    case Landing::Expired:
      return std::string(i18n::tr("The transaction did not land and can no longer land; nothing moved."));
    case Landing::Pending: break;
  }
  return std::string(i18n::tr("The transaction has not landed yet."));
}

}  // namespace tarn_core::outbound
