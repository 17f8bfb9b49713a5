// The typed reads of the JSON-RPC client: one method each, through call().
#include <nlohmann/json.hpp>

#include "core/model/programs.hpp"
#include "core/net/parallel.hpp"
#include "core/net/rpc.hpp"
#include "core/net/rpc_read.hpp"
#include "core/net/rpc_trial.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/system.hpp"

namespace tarn_core::rpc {

using nlohmann::json;

namespace {
// getMultipleAccounts takes at most this many keys.
constexpr std::size_t kBatchSize = 100;
// Batches of one read go out side by side, a few at a time.
constexpr std::size_t kBatchesAtOnce = 4;
}

// The pattern of most reads here: a failed call() hands its error on as it is, and a result goes
// to a read:: function, which alone knows the shape of that answer.
Result<std::uint64_t> Rpc::get_balance(const std::string& address) const {
  auto result = call("getBalance", json::array({address}));
  if (!result) return std::move(result).error();
  return read::balance(*result);
}

// Answers one state per address, in the order asked, so callers may match the two lists by index.
// An address given twice is asked for twice and gets two entries; an empty list makes no batch and
// returns an empty list.
Result<AccountStates> Rpc::get_multiple_accounts(const std::vector<std::string>& addresses) const {
  // Rounds up, so a part-filled last batch still counts: 250 addresses give 349 / 100 = 3, exactly
  // 100 give 199 / 100 = 1, and none give 99 / 100 = 0.
  const std::size_t batches = (addresses.size() + kBatchSize - 1) / kBatchSize;
  // One slot per batch, made before any job runs: each job writes only its own element and the
  // vector never grows meanwhile, so the jobs need no lock.
  std::vector<Result<AccountStates>> read(batches, Result<AccountStates>(AccountStates{}));
  std::vector<parallel::Job> jobs;
  for (std::size_t b = 0; b < batches; ++b) {
    // The batch number is copied because the loop changes it before the job runs. The lists are
    // held by reference, which relies on run_all returning only after the jobs have ended.
    jobs.push_back([this, &addresses, &read, b] {
      const std::size_t start = b * kBatchSize;
      // Cuts the last batch to what is left: of 250 addresses, batch 2 starts at 200 and ends at
      // min(250, 300) = 250, which makes 50 keys.
      const std::size_t end = std::min(addresses.size(), start + kBatchSize);
      json batch = json::array();
      for (std::size_t i = start; i < end; ++i) batch.push_back(addresses[i]);
      // The base64 encoding is what read::multiple_accounts expects: it decodes the first element
      // of each account's data array.
      auto result = call("getMultipleAccounts", json::array({std::move(batch), json{{"encoding", "base64"}}}));
      if (!result) {
        read[b] = std::move(result).error();
        return;
      }
      // The reader is told how many keys this batch asked for. An answer of another length is an
      // error, since one missing entry would shift every later account onto the wrong address.
      read[b] = read::multiple_accounts(*result, end - start);
    });
  }
  parallel::run_all(std::move(jobs), kBatchesAtOnce);
  AccountStates out;
  out.reserve(addresses.size());
  // Joined by batch number, not by which answer came first, to keep the caller's order. One failed
  // batch fails the whole read, and with several failures the lowest batch's error is returned.
  for (auto& batch : read) {
    if (!batch) return std::move(batch).error();
    for (auto& entry : *batch) out.push_back(std::move(entry));
  }
  return out;
}

Result<std::string> Rpc::get_latest_blockhash() const {
  auto result = call("getLatestBlockhash", json::array({json{{"commitment", "confirmed"}}}));
  if (!result) return std::move(result).error();
  return read::blockhash(*result);
}

// Both values are taken from one answer, so the height belongs to this blockhash; two separate
// calls could straddle a newer block.
Result<std::pair<std::string, std::uint64_t>> Rpc::get_latest_blockhash_and_height() const {
  auto result = call("getLatestBlockhash", json::array({json{{"commitment", "confirmed"}}}));
  if (!result) return std::move(result).error();
  return read::blockhash_and_height(*result);
}

Result<std::vector<std::uint64_t>> Rpc::recent_priority_fees() const {
  // No account addresses are passed, so the node's figures are not narrowed to the fees paid for
  // locking particular accounts.
  auto result = call("getRecentPrioritizationFees", json::array());
  if (!result) return std::move(result).error();
  return read::priority_fees(*result);
}

// Names no commitment, so the node's default, finalized, applies. get_signatures_before asks for
// confirmed and can therefore list newer entries than this does.
Result<std::vector<SigInfo>> Rpc::get_signatures(const std::string& address, std::uint64_t limit) const {
  auto result = call("getSignaturesForAddress", json::array({address, json{{"limit", limit}}}));
  if (!result) return std::move(result).error();
  return read::signatures(*result);
}

// Pages backwards through the history: pass the last signature of one page as `before` to get the
// next older page.
Result<std::vector<SigInfo>> Rpc::get_signatures_before(const std::string& address, std::uint64_t limit,
                                                        const std::string& before) const {
  json options{{"limit", limit}, {"commitment", "confirmed"}};
  // An empty `before` is left out of the request, not sent as an empty string, so the first page
  // starts at the newest signature.
  if (!before.empty()) options["before"] = before;
  auto result = call("getSignaturesForAddress", json::array({address, std::move(options)}));
  if (!result) return std::move(result).error();
  return read::signatures(*result);
}

// The one read here that returns the node's JSON unread, so the caller must check its shape,
// including a null result for a transaction the node does not know. Without
// maxSupportedTransactionVersion the node answers versioned transactions with an error.
Result<json> Rpc::get_transaction(const std::string& signature) const {
  return call("getTransaction",
              json::array({signature, json{{"commitment", "confirmed"},
                                           {"encoding", "jsonParsed"},
                                           {"maxSupportedTransactionVersion", 0}}}));
}

// Has three outcomes to tell apart: an error when the request or its reading failed, an empty
// optional when there is no status, and a status. The history search is on so that signatures too
// old for the node's recent status cache are still found.
Result<std::optional<SignatureStatus>> Rpc::get_signature_status(const std::string& signature) const {
  auto result = call("getSignatureStatuses",
                     json::array({json::array({signature}), json{{"searchTransactionHistory", true}}}));
  if (!result) return std::move(result).error();
  return read::signature_status(*result);
}

// Asks the same method as get_transaction, but in the plain json encoding and with the answer read
// into a typed value.
Result<std::optional<LandedSignatures>> Rpc::get_landed_signatures(const std::string& signature) const {
  auto result = call("getTransaction", json::array({signature, json{{"commitment", "confirmed"},
                                                                    {"encoding", "json"},
                                                                    {"maxSupportedTransactionVersion", 0}}}));
  if (!result) return std::move(result).error();
  return read::landed_signatures(*result);
}

// Height counts blocks and a slot may pass without one, so this number runs behind
// get_finalized_slot and the two must not be compared with each other.
Result<std::uint64_t> Rpc::get_finalized_block_height() const {
  auto result = call("getBlockHeight", json::array({json{{"commitment", "finalized"}}}));
  if (!result) return std::move(result).error();
  return read::block_height(*result);
}

Result<std::uint64_t> Rpc::get_finalized_slot() const {
  auto result = call("getSlot", json::array({json{{"commitment", "finalized"}}}));
  if (!result) return std::move(result).error();
  // read::slot serves two methods here, so it is told which one the answer came from.
  return read::slot(*result, "getSlot");
}

// The answer depends on how much of the ledger the node keeps, so another endpoint may give
// another slot.
Result<std::uint64_t> Rpc::get_first_available_block() const {
  auto result = call("getFirstAvailableBlock", json::array());
  if (!result) return std::move(result).error();
  return read::slot(*result, "getFirstAvailableBlock");
}

Result<EpochInfo> Rpc::get_epoch_info() const {
  auto result = call("getEpochInfo", json::array());
  if (!result) return std::move(result).error();
  return read::epoch_info(*result);
}

// `size` is the account's data length in bytes; the answer is in lamports.
Result<std::uint64_t> Rpc::get_min_rent(std::uint64_t size) const {
  auto result = call("getMinimumBalanceForRentExemption", json::array({size}));
  if (!result) return std::move(result).error();
  return read::min_rent(*result);
}

// An address without an account is an empty optional, not an error; token_program_for_mint and
// get_nonce each turn it into their own message.
Result<std::optional<Account>> Rpc::get_account(const std::string& address) const {
  auto result = call("getAccountInfo", json::array({address, json{{"encoding", "base64"}}}));
  if (!result) return std::move(result).error();
  return read::account(*result);
}

AccountFetch Rpc::account_fetch() const {
  // Captures a copy of the client, not `this`, so the returned function stays usable after this
  // Rpc object is gone.
  return [client = *this](const tx::PublicKey& address) { return client.get_account(address.text()); };
}

// A mint account is owned by the token program that runs it, so the account's owner is itself the
// answer once it is known to be a token program.
Result<std::string> Rpc::token_program_for_mint(const std::string& mint) const {
  auto account = get_account(mint);
  if (!account) return std::move(account).error();
  if (!*account) return Error::message("Mint not found on this cluster. Check the token CA.");
  const std::string& owner = (*account)->owner;
  if (programs::ProgramIds::is_token_program(owner)) return owner;
  return Error::message("That mint is not an SPL token on this cluster.");
}

// Separates a failed request, a missing account and an account that does not read as a nonce, so
// that the caller can tell the user which it was.
Result<tx::NonceAccount> Rpc::get_nonce(const std::string& address) const {
  auto account = get_account(address);
  if (!account) return std::move(account).error();
  if (!*account) return Error::message("nonce account not found");
  auto nonce = tx::read_nonce((*account)->owner, (*account)->data);
  if (!nonce) return Error::message("The account is not an initialized nonce account");
  return *nonce;
}

Result<std::uint64_t> Rpc::get_stake_minimum_delegation() const {
  auto result = call("getStakeMinimumDelegation", json::array());
  if (!result) return std::move(result).error();
  return read::stake_minimum(*result);
}

// The node's method filters by one mint or one program, so a wallet's whole token list takes one
// call for each token program.
Result<std::vector<TokenBalance>> Rpc::token_accounts(const std::string& owner,
                                                      const std::string& program) const {
  auto result = call("getTokenAccountsByOwner",
                     json::array({owner, json{{"programId", program}}, json{{"encoding", "jsonParsed"}}}));
  if (!result) return std::move(result).error();
  return read::token_balances(*result, program);
}

Result<std::vector<TokenBalance>> Rpc::get_tokens(const std::string& owner) const {
  // Both programs' accounts are asked for side by side: one round trip.
  Result<std::vector<TokenBalance>> classic = std::vector<TokenBalance>{};
  // Each job assigns its own variable, so the two need no lock; both are read only after run_all
  // returns.
  Result<std::vector<TokenBalance>> extended = std::vector<TokenBalance>{};
  parallel::run_all({[&] { classic = token_accounts(owner, std::string(kTokenProgram)); },
                     [&] { extended = token_accounts(owner, std::string(kToken2022Program)); }},
                    2);
  // Either failure fails the whole read: half a list would look like a wallet that lacks the other
  // program's tokens.
  if (!classic) return classic;
  if (!extended) return extended;
  std::vector<TokenBalance> all = std::move(*classic);
  for (auto& b : *extended) all.push_back(std::move(b));
  // Sorted only after joining, since otherwise all classic tokens would stand before the
  // Token-2022 ones whatever their amounts.
  read::sort_by_amount(all);
  return all;
}

Result<std::vector<Validator>> Rpc::get_vote_accounts() const {
  auto result = call("getVoteAccounts", json::array());
  if (!result) return std::move(result).error();
  return read::validators(*result);
}

// Offset 44 comes from what precedes the withdraw authority: a 4-byte state tag, an 8-byte rent
// reserve and the 32-byte stake authority. Accounts where the owner holds only the stake authority
// are not matched.
Result<std::vector<StakeAccount>> Rpc::get_stake_accounts(const std::string& owner) const {
  // The withdraw authority sits at byte 44 of a stake account.
  json filter = {{"memcmp", {{"bytes", owner}, {"offset", 44}}}};
  auto result = call("getProgramAccounts",
                     json::array({std::string(kStakeProgram),
                                  json{{"encoding", "jsonParsed"}, {"filters", json::array({filter})}}}));
  if (!result) return std::move(result).error();
  return read::stake_accounts(*result);
}

}  // namespace tarn_core::rpc
