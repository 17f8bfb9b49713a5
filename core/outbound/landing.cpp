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
  // Pending though the chain may never say more: the node shows it (or a
  // transaction that may be it) only as "processed" past its lifetime, or
  // its durable nonce still holds its value.
  enum Unsettled { No, Processed, NonceHolds } unsettled = No;
  // Why the search of the wallet's history cannot end: another look at
  // once would not end it either.
  std::string unfinishable;
};

Look unsettled() { return Look{Landing{}, Look::Processed, {}}; }

Look cannot_finish(std::string why) { return Look{Landing{}, Look::No, std::move(why)}; }

Look expired() { return Look{Landing{Landing::Expired, {}, {}}, Look::No, {}}; }

// Before its lifetime is over: a durable nonce that holds may hold for ever.
Look not_over_yet(bool nonce_holds) { return Look{Landing{}, nonce_holds ? Look::NonceHolds : Look::No, {}}; }

Look seen_as(const std::string& err, const std::string& signature) {
  return Look{from_status(err, signature), Look::No, {}};
}

// Whether the transaction can no longer be included; for a durable nonce,
// also whether the nonce still holds the value it was signed against.
struct Lifetime {
  bool over = false;
  bool nonce_holds = false;
};

Result<Lifetime> lifetime_of(const rpc::Rpc& rpc, const SentTransaction& sent) {
  if (!sent.nonce_account.empty()) {
    auto account = rpc.get_account(sent.nonce_account);
    if (!account) return std::move(account).error();
    // A closed, emptied or no longer initialised nonce account cannot validate the transaction any more.
    if (!*account) return Lifetime{true, false};
    auto nonce = tx::read_nonce((*account)->owner, (*account)->data);
    if (!nonce) return Lifetime{true, false};
    const bool holds = nonce->blockhash.text() == sent.blockhash;
    return Lifetime{!holds, holds};
  }
  if (sent.last_valid_height == 0) return Lifetime{};
  auto height = rpc.get_finalized_block_height();
  if (!height) return std::move(height).error();
  return Lifetime{*height > sent.last_valid_height, false};
}

// Whether a transaction noted without an id can be found once its lifetime
// is over: that end must be known, and the wallet's own signature.
bool findable_by_wallet(const SentTransaction& sent) {
  return !sent.wallet_signature.empty() && !sent.wallet.empty() &&
         (sent.last_valid_height != 0 || !sent.nonce_account.empty());
}

// The signature's status; when the node fails that question, the
// transaction's own record (a node may serve one and not the other).
Result<std::optional<rpc::SignatureStatus>> status_of(const rpc::Rpc& rpc, const std::string& signature) {
  auto status = rpc.get_signature_status(signature);
  if (status) return status;
  auto record = rpc.get_landed_signatures(signature);
  if (!record || !*record) return std::move(status).error();
  return std::optional<rpc::SignatureStatus>(rpc::SignatureStatus{false, (*record)->err});
}

// Not seen once its lifetime is over: gone only if the node keeps its
// blocks back to the slot the transaction was noted at.
Result<Look> not_seen(const rpc::Rpc& rpc, const SentTransaction& sent) {
  auto first = rpc.get_first_available_block();
  if (!first) return std::move(first).error();
  if (*first > sent.noted_slot) {
    return cannot_finish(i18n::said(
        "The node keeps no history from before slot {slot}, and the transaction was noted earlier: whether it "
        "landed is not known yet.",
        {{"{slot}", std::to_string(*first)}}));
  }
  return expired();
}

Result<Look> look_by_id(const rpc::Rpc& rpc, const SentTransaction& sent) {
  auto status = status_of(rpc, sent.signature);
  if (!status) return std::move(status).error();
  if (*status && !(*status)->processed_only) return seen_as((*status)->err, sent.signature);
  auto lifetime = lifetime_of(rpc, sent);
  if (!lifetime) return std::move(lifetime).error();
  if (!lifetime->over) return not_over_yet(lifetime->nonce_holds);
  // It may have landed between the two questions; once the lifetime is over
  // the history holds the last word.
  auto again = status_of(rpc, sent.signature);
  if (!again) return std::move(again).error();
  if (!*again) return not_seen(rpc, sent);
  if ((*again)->processed_only) return unsettled();
  return seen_as((*again)->err, sent.signature);
}

// The wallet's history read back from the newest (or from where an earlier
// look stopped) until it passes the slot the transaction was noted at (0: to
// its start). Of the transactions in slots from there to the end of its
// lifetime, the one that carries the wallet's own signature is it; later
// ones cost only their page.
Result<Look> search_history(const rpc::Rpc& rpc, SentTransaction& sent) {
  const std::uint64_t noted = sent.noted_slot;
  const std::uint64_t lifetime_end = sent.place.lifetime_end_slot;
  // A transaction of the stretch whose signatures the node does not show as
  // confirmed yet: the search stops moving its kept place past it.
  bool unsettled_seen = false;
  const auto not_found = [&]() -> Result<Look> {
    if (unsettled_seen) return unsettled();
    return not_seen(rpc, sent);
  };
  std::string before = sent.place.searched_before;
  std::uint64_t pages = 0;
  for (;;) {
    auto page = rpc.get_signatures_before(sent.wallet, kHistoryPageSize, before);
    if (!page) return std::move(page).error();
    for (const rpc::SigInfo& info : *page) {
      if (info.slot < noted) return not_found();
      if (info.slot <= lifetime_end) {
        if (info.processed_only) {
          unsettled_seen = true;
          continue;
        }
        auto landed = rpc.get_landed_signatures(info.signature);
        if (!landed) return std::move(landed).error();
        if (!*landed) {
          unsettled_seen = true;
          continue;
        }
        const auto& signatures = (*landed)->signatures;
        if (!signatures.empty() &&
            std::find(signatures.begin(), signatures.end(), sent.wallet_signature) != signatures.end()) {
          return seen_as((*landed)->err, signatures.front());
        }
      }
      if (!unsettled_seen) sent.place.searched_before = info.signature;
    }
    if (page->size() < kHistoryPageSize) {
      // The history ends here.
      return not_found();
    }
    // A node that pages no further back does not end the search; nor does
    // one look: the next goes on from the kept place.
    if (page->back().signature == before) {
      return cannot_finish(std::string(
          i18n::tr("The node does not page further back through the wallet's history: whether the transaction "
                   "landed is not known yet.")));
    }
    if (++pages >= kMaxPagesPerLook) {
      return cannot_finish(std::string(
          i18n::tr("The wallet's history is long: the look-up goes on from where it stopped when you look again.")));
    }
    before = page->back().signature;
  }
}

Error not_lookable() {
  return Error::message(std::string(i18n::tr(
      "The transaction left without a known id (another party signs its first slot): it cannot be looked up.")));
}

// The finalized slot of the last block the transaction could land in: the
// block of its last valid height, counted from the block it was noted at.
// Nothing of it lands later, so the search skips whatever came after. A
// node that cannot tell gives the finalized slot now, a later end that only
// costs the search more.
Result<std::uint64_t> lifetime_end(const rpc::Rpc& rpc, const SentTransaction& sent) {
  constexpr std::uint64_t kMostBlocksAsked = 500'000;
  auto now = rpc.get_finalized_slot();
  if (!now) return std::move(now).error();
  if (sent.nonce_account.empty() && sent.noted_slot != 0 && sent.last_valid_height != 0) {
    auto block = rpc.call("getBlock", nlohmann::json::array({sent.noted_slot, {{"commitment", "finalized"},
                                                                               {"transactionDetails", "none"},
                                                                               {"rewards", false},
                                                                               {"maxSupportedTransactionVersion", 0}}}));
    if (block && block->is_object() && (*block)["blockHeight"].is_number_unsigned()) {
      const std::uint64_t noted_height = (*block)["blockHeight"].get<std::uint64_t>();
      if (sent.last_valid_height < noted_height) return sent.noted_slot;
      const std::uint64_t blocks = sent.last_valid_height - noted_height + 1;
      if (blocks <= kMostBlocksAsked) {
        auto slots = rpc.call("getBlocksWithLimit",
                              nlohmann::json::array({sent.noted_slot, blocks, {{"commitment", "finalized"}}}));
        if (slots && slots->is_array() && slots->size() == blocks && slots->back().is_number_unsigned()) {
          const std::uint64_t end = slots->back().get<std::uint64_t>();
          if (end >= sent.noted_slot && end <= *now) return end;
        }
      }
    }
  }
  return *now;
}

// A transaction noted without an id, once it can no longer land.
Result<Look> look_by_wallet(const rpc::Rpc& rpc, SentTransaction& sent) {
  if (!findable_by_wallet(sent)) return not_lookable();
  if (sent.place.lifetime_end_slot == 0) {
    auto lifetime = lifetime_of(rpc, sent);
    if (!lifetime) return std::move(lifetime).error();
    if (!lifetime->over) return not_over_yet(lifetime->nonce_holds);
    auto end = lifetime_end(rpc, sent);
    if (!end) return std::move(end).error();
    sent.place.lifetime_end_slot = std::max<std::uint64_t>(*end, 1);
  }
  return search_history(rpc, sent);
}

Result<Look> look(const rpc::Rpc& rpc, SentTransaction& sent) {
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

Result<Landing> landing_now(const rpc::Rpc& rpc, SentTransaction& sent) {
  auto seen = look(rpc, sent);
  if (!seen) return std::move(seen).error();
  if (!seen->unfinishable.empty()) return Error::message(std::move(seen->unfinishable));
  return std::move(seen->landing);
}

Result<Landing> await_landing(const rpc::Rpc& rpc, SentTransaction& sent, const Wait& wait, unsigned max_failures) {
  const std::string named = sent.signature.empty() ? sent.wallet_signature : sent.signature;
  unsigned failures = 0;
  unsigned unsettled_looks = 0;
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
      if (seen->unsettled != Look::No && ++unsettled_looks >= kUnsettledLooks) {
        if (seen->unsettled == Look::NonceHolds) {
          return Error::message(i18n::said(
              "Transaction {signature} has not landed, and its durable nonce still holds the value it was signed "
              "with: it may still land at any time.",
              {{"{signature}", named}}));
        }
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
    if (wait.sleep) {
      wait.sleep(wait.poll);
    } else {
      std::this_thread::sleep_for(wait.poll);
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
