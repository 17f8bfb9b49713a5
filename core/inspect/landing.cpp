/*
 * Finds out what became of a transaction after it was sent. sent_transaction takes the signature,
 * blockhash and nonce account from the wire bytes; landing_now puts one round of questions to the
 * node; await_landing repeats that round until the outcome is settled or cannot be learned. Expiry
 * is reported only after the lifetime is over and a second look at the signature still finds
 * nothing. The lifetime ends with a block height for ordinary transactions and with a change of
 * the stored nonce for the others.
 */
#include "core/inspect/landing.hpp"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/inspect/instructions/instructions.hpp"
#include "core/inspect/wire.hpp"
#include "core/model/codec.hpp"
#include "core/net/rpc_read.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"

namespace tarn_core::rpc {

using nlohmann::json;

namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The nonce account of a message whose first instruction advances one, as
// the typed parse reads the System program's AdvanceNonceAccount.
std::string advanced_nonce(const txcheck::ParsedMessage& message) {
  // Only the first instruction counts, as the network accepts a durable nonce only when the
  // advance comes first.
  if (message.instructions.empty()) return {};
  const auto& first = message.instructions.front();
  if (first.program_index >= message.account_keys.size() ||
      message.account_keys[first.program_index] != tx::ids::kSystemProgram) {
    return {};
  }
  // The accounts as far as the message names them.
  std::vector<tx::AccountMeta> accounts;
  // Stops at the first index past the message's own keys, which points into a lookup table.
  // Skipping it instead would move later accounts up a place, and the parse would take the wrong
  // one for the nonce.
  for (const auto index : first.accounts) {
    if (index >= message.account_keys.size()) break;
    accounts.push_back(tx::readonly(message.account_keys[index]));
  }
  const instructions::Typed typed = instructions::parse_system(first.data, accounts);
  const auto* advance = std::get_if<instructions::system::AdvanceNonce>(&typed);
  return advance && advance->nonce ? advance->nonce->text() : std::string();
}

// The history search matters: without it a node answers from its recent statuses only, and an
// older landed transaction would look unknown.
Result<read::SignatureStatus> signature_status(const Rpc& rpc, const std::string& signature) {
  auto result = rpc.call("getSignatureStatuses",
                         json::array({json::array({signature}), json{{"searchTransactionHistory", true}}}));
  if (!result) return std::move(result).error();
  return read::signature_status(*result);
}

Landing from_status(const read::SignatureStatus& status) {
  if (!status.err.empty()) return {Landing::FailedOnChain, status.err};
  return {Landing::Landed, {}};
}

// Whether the transaction can no longer be included.
Result<bool> lifetime_over(const Rpc& rpc, const SentTransaction& sent) {
  // A nonce account decides alone, whatever the height says, because such a transaction does not
  // age with the blocks.
  if (!sent.nonce_account.empty()) {
    auto account = rpc.get_account(sent.nonce_account);
    if (!account) return std::move(account).error();
    // A closed, emptied or no longer initialised nonce account cannot validate the transaction any more.
    if (!*account) return true;
    auto nonce = tx::read_nonce((*account)->owner, (*account)->data);
    if (!nonce) return true;
    // The transaction carries the nonce's stored value as its blockhash. Once the account holds
    // another value, the nonce has been advanced, by this transaction or another, and this one
    // can't be included later.
    return nonce->blockhash.text() != sent.blockhash;
  }
  // Zero stands for an unknown height, so the lifetime is never called over.
  if (sent.last_valid_height == 0) return false;
  // The finalized height lags the tip: the answer comes later, never too early.
  auto height = rpc.call("getBlockHeight", json::array({json{{"commitment", "finalized"}}}));
  if (!height) return std::move(height).error();
  auto value = read::block_height(*height);
  if (!value) return std::move(value).error();
  // The last valid height itself still counts: with 1000, a height of 1000 gives false and 1001
  // gives true.
  return *value > sent.last_valid_height;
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
  // An unsigned slot is filled with zeros; encoding it would give an id that no status query could
  // match.
  if (all_zero(*first)) return Error::message("the transaction's first signature is not there yet");
  SentTransaction sent;
  sent.signature = codec::base58_encode(*first);
  sent.blockhash = message->recent_blockhash.text();
  sent.last_valid_height = last_valid_height;
  // The caller's nonce account wins; the message is searched only when none is given.
  sent.nonce_account = nonce_account.empty() ? advanced_nonce(*message) : std::move(nonce_account);
  return sent;
}

Result<Landing> landing_now(const Rpc& rpc, const SentTransaction& sent) {
  if (sent.signature.empty()) {
    return Error::message("The transaction left without a known id (another party signs its first slot): it "
                          "cannot be looked up");
  }
  auto status = signature_status(rpc, sent.signature);
  if (!status) return std::move(status).error();
  // A status that is only processed may still vanish with its fork, so neither success nor failure
  // is taken from it. Such a transaction is reported as pending below, without asking about its
  // lifetime.
  if (status->known && !status->processed_only) return from_status(*status);
  if (status->known) return Landing{};
  auto over = lifetime_over(rpc, sent);
  if (!over) return std::move(over).error();
  if (!*over) return Landing{};
  // It may have landed between the two questions; once the lifetime is over
  // the history holds the last word.
  auto again = signature_status(rpc, sent.signature);
  if (!again) return std::move(again).error();
  if (again->known && !again->processed_only) return from_status(*again);
  if (again->known) return Landing{};
  return Landing{Landing::Expired, {}};
}

// Polls with no time limit of its own: a nonce transaction may be waited on for as long as its
// nonce stands still.
Result<Landing> await_landing(const Rpc& rpc, const SentTransaction& sent, std::chrono::milliseconds poll,
                              unsigned max_failures, const Sleep& sleep) {
  unsigned failures = 0;
  for (;;) {
    auto landing = landing_now(rpc, sent);
    // Without a signature the answer is the same error each time, so it is returned at once rather
    // than counted as a failure.
    if (sent.signature.empty()) return landing;
    if (landing && landing->state != Landing::Pending) return landing;
    // With neither a nonce nor a height, lifetime_over can't turn true and the loop might never
    // end, so one pending answer is enough to stop.
    if (landing && sent.nonce_account.empty() && sent.last_valid_height == 0) {
      return Error::message("Transaction " + sent.signature +
                            " has not landed, and when it expires is unknown: it may still land");
    }
    // Counts failures in a row, as an answer resets the count. With a limit of 3 the third error
    // in a row ends the wait; 0 and 1 both end it at the first.
    if (!landing && ++failures >= max_failures) {
      return Error::message("Could not learn whether transaction " + sent.signature +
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

}  // namespace tarn_core::rpc
