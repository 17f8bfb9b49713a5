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

Landing from_status(const std::string& err, const std::string& signature) {
  if (!err.empty()) return {Landing::FailedOnChain, err, signature};
  return {Landing::Landed, {}, signature};
}

// What one look found, with what the waiting needs besides.
struct Look {
  Landing landing;
  // Pending only because the node shows it (or a transaction that may be
  // it) as "processed" though its lifetime is over.
  bool processed_past_lifetime = false;
  // Why the search of the wallet's history cannot end: another look at
  // once would not end it either.
  std::string unfinishable;
};

Look still_processed() { return Look{Landing{}, true, {}}; }

Look cannot_finish(std::string why) { return Look{Landing{}, false, std::move(why)}; }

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

Look by_id_status(const rpc::SignatureStatus& status, const std::string& signature) {
  return Look{from_status(status.err, signature), false, {}};
}

Result<Look> look_by_id(const rpc::Rpc& rpc, const SentTransaction& sent) {
  auto status = rpc.get_signature_status(sent.signature);
  if (!status) return std::move(status).error();
  if (*status && !(*status)->processed_only) return by_id_status(**status, sent.signature);
  auto over = lifetime_over(rpc, sent);
  if (!over) return std::move(over).error();
  if (!*over) return Look{};
  // It may have landed between the two questions; once the lifetime is over
  // the history holds the last word.
  auto again = rpc.get_signature_status(sent.signature);
  if (!again) return std::move(again).error();
  if (!*again) return Look{Landing{Landing::Expired, {}, {}}, false, {}};
  if ((*again)->processed_only) return still_processed();
  return by_id_status(**again, sent.signature);
}

// The wallet's history read back from the newest until it passes the slot
// the transaction was noted at (0: to its start). Of the transactions in
// slots from there to `lifetime_end`, the one that carries the wallet's own
// signature is it.
Result<Look> search_history(const rpc::Rpc& rpc, const SentTransaction& sent, std::uint64_t lifetime_end) {
  const std::uint64_t noted = sent.noted_slot;
  // A transaction of the stretch whose signatures the node does not show as confirmed yet.
  bool unsettled = false;
  const auto not_found = [&unsettled] {
    return unsettled ? still_processed() : Look{Landing{Landing::Expired, {}, {}}, false, {}};
  };
  std::string before;
  std::uint64_t listed = 0;
  for (;;) {
    auto page = rpc.get_signatures_before(sent.wallet, kHistoryPageSize, before);
    if (!page) return std::move(page).error();
    for (const rpc::SigInfo& info : *page) {
      if (info.slot < noted) return not_found();
      if (info.slot > lifetime_end) continue;
      if (info.processed_only) {
        unsettled = true;
        continue;
      }
      auto landed = rpc.get_landed_signatures(info.signature);
      if (!landed) return std::move(landed).error();
      if (!*landed) {
        unsettled = true;
        continue;
      }
      const auto& signatures = (*landed)->signatures;
      if (signatures.empty() ||
          std::find(signatures.begin(), signatures.end(), sent.wallet_signature) == signatures.end()) {
        continue;
      }
      return Look{from_status((*landed)->err, signatures.front()), false, {}};
    }
    listed += page->size();
    if (page->size() < kHistoryPageSize) {
      // The history ends here: whole only when the node keeps its blocks
      // back to the noted slot.
      auto first = rpc.get_first_available_block();
      if (!first) return std::move(first).error();
      if (*first > noted) {
        return cannot_finish(i18n::said(
            "The node keeps no history from before slot {slot}, and the transaction was noted earlier: whether "
            "it landed is not known yet.",
            {{"{slot}", std::to_string(*first)}}));
      }
      return not_found();
    }
    if (listed >= kMaxHistorySearched) {
      return cannot_finish(i18n::said(
          "The wallet has more than {count} transactions since the transaction was noted: whether it landed is "
          "not known yet.",
          {{"{count}", std::to_string(kMaxHistorySearched)}}));
    }
    before = page->back().signature;
  }
}

Error not_lookable() {
  return Error::message(std::string(i18n::tr(
      "The transaction left without a known id (another party signs its first slot): it cannot be looked up.")));
}

// A transaction noted without an id, once it can no longer land.
Result<Look> look_by_wallet(const rpc::Rpc& rpc, const SentTransaction& sent) {
  if (!findable_by_wallet(sent)) return not_lookable();
  auto over = lifetime_over(rpc, sent);
  if (!over) return std::move(over).error();
  if (!*over) return Look{};
  // Read after the lifetime was seen over: nothing of it lands in a later slot.
  auto end = rpc.get_finalized_slot();
  if (!end) return std::move(end).error();
  return search_history(rpc, sent, *end);
}

Result<Look> look(const rpc::Rpc& rpc, const SentTransaction& sent) {
  return sent.signature.empty() ? look_by_wallet(rpc, sent) : look_by_id(rpc, sent);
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
  auto seen = look(rpc, sent);
  if (!seen) return std::move(seen).error();
  if (!seen->unfinishable.empty()) return Error::message(std::move(seen->unfinishable));
  return std::move(seen->landing);
}

Result<Landing> await_landing(const rpc::Rpc& rpc, const SentTransaction& sent, std::chrono::milliseconds poll,
                              unsigned max_failures, const Sleep& sleep) {
  const std::string named = sent.signature.empty() ? sent.wallet_signature : sent.signature;
  unsigned failures = 0;
  unsigned processed_looks = 0;
  for (;;) {
    auto seen = look(rpc, sent);
    if (seen) {
      if (!seen->unfinishable.empty()) return Error::message(std::move(seen->unfinishable));
      if (seen->landing.state != Landing::Pending) return std::move(seen->landing);
      if (sent.nonce_account.empty() && sent.last_valid_height == 0) {
        return Error::message(i18n::said(
            "Transaction {signature} has not landed, and when it expires is unknown: it may still land.",
            {{"{signature}", named}}));
      }
      failures = 0;
      if (seen->processed_past_lifetime && ++processed_looks >= kProcessedPastLifetimePolls) {
        return Error::message(i18n::said(
            "The node still shows transaction {signature} only as processed, though its lifetime is over: whether "
            "it landed is not known yet.",
            {{"{signature}", named}}));
      }
    } else {
      // One that can be found neither by its id nor by the wallet's signature.
      if (sent.signature.empty() && !findable_by_wallet(sent)) return std::move(seen).error();
      if (++failures >= max_failures) {
        return Error::message(i18n::said("Could not learn whether transaction {signature} landed: {why}",
                                         {{"{signature}", named}, {"{why}", seen.error().text()}}));
      }
    }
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
