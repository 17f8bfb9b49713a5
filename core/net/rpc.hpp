#pragma once
// The Solana JSON-RPC 2.0 client: a primary endpoint and fallbacks, failover
// on failures another node may not share, fallbacks of another cluster kept
// out by genesis hash, and the typed reads, simulation and submission.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc_account.hpp"
#include "core/net/service_hosts.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::tx {
struct NonceAccount;
}
namespace tarn_core::policy {
struct MintRisks;
}

namespace tarn_core::rpc {

inline constexpr std::string_view kTokenProgram = tx::kTokenProgram;
inline constexpr std::string_view kToken2022Program = tx::kToken2022Program;
inline constexpr std::string_view kStakeProgram = tx::kStakeProgram;
inline constexpr std::uint64_t kDefaultTimeoutSecs = 30;
// The largest answer any method may give (an account of the 10 MiB maximum,
// base64-encoded); each method has its own, smaller cap (response_cap).
inline constexpr std::size_t kMaxResponseBytes = 16 * 1024 * 1024;

// What a transaction does, so that error texts name the swap only for a swap.
enum class Subject { Transaction, Swap };

// The transport's failure, used only inside this module.
struct Fail {
  enum class Kind { Transport, JsonRpc };
  Kind kind = Kind::Transport;
  std::string message;
  std::int64_t code = 0;
};

// What one HTTP exchange gave: the JSON body, or a Fail.
using Reply = std::variant<nlohmann::json, Fail>;
using Transport = std::function<Reply(const std::string& url, const nlohmann::json& body)>;

Transport http_transport();
Transport http_transport_secs(std::uint64_t secs);

struct Health {
  std::string url;  // without its login and query
  // The slot and the latency in milliseconds, or an error text.
  std::variant<std::pair<std::uint64_t, unsigned __int128>, std::string> outcome;
};

struct TokenBalance {
  std::string account;
  std::string mint;
  std::string amount_raw = "0";
  std::string ui_amount = "0";
  std::uint8_t decimals = 0;
  std::string program;
};

struct StakeAccount {
  std::string address;
  std::uint64_t lamports = 0;
  std::optional<std::string> voter;
  std::string state = "unknown";
  // A delegation's epochs as the account holds them (u64::MAX: not yet
  // deactivated, or active from the start); none without a delegation or
  // where the node's answer has no readable number.
  std::optional<std::uint64_t> activation_epoch;
  std::optional<std::uint64_t> deactivation_epoch;
};

struct Validator {
  std::string vote_pubkey;
  std::string node_pubkey;
  std::uint64_t activated_stake = 0;
  std::uint8_t commission = 0;
  bool delinquent = false;
};

struct SigInfo {
  std::string signature;
  std::uint64_t slot = 0;
  bool err = false;
  std::optional<std::string> memo;
  std::optional<std::int64_t> block_time;
  // Seen, but its block may still be dropped with its fork.
  bool processed_only = false;
};

// A signature's status as the node knows it.
struct SignatureStatus {
  bool processed_only = false;  // seen, but its block may still be dropped with its fork
  std::string err;              // the chain's error as compact JSON; empty when it succeeded
};

// A landed transaction's signatures, its id first, and how it ended.
struct LandedSignatures {
  std::vector<std::string> signatures;
  std::string err;  // the chain's error as compact JSON; empty when it succeeded
};

struct EpochInfo {
  std::uint64_t epoch = 0;
  std::uint64_t absolute_slot = 0;
};

// What the token mint studio needs of a Token-2022 mint before it edits metadata.
struct Token2022Metadata {
  std::uint64_t lamports = 0;
  bool metadata_pointer = false;
  bool token_metadata = false;
  std::uint64_t size = 0;  // account data bytes
};

// The dashboard's state of one address (core/net/rpc_snapshot.hpp).
struct Snapshot;

bool endpoint_allowed(std::string_view url);
std::vector<std::string> parse_endpoint_list(std::string_view text);
// The host (and port) of an endpoint, without any login it carries.
std::string endpoint_host(std::string_view url);
std::string explain_rpc_text(const std::string& text, Subject subject = Subject::Transaction);
// The largest answer the method can legitimately give, in bytes.
std::size_t response_cap(std::string_view method);

// A first send of bytes the cluster has already processed: the same signed
// transaction went out before, and this send did nothing.
inline constexpr std::string_view kAlreadySent = "This exact transaction was already sent; nothing new was paid.";
bool is_already_sent(const Error& error);

// A node that answered a send with anything but the transaction's own first
// signature: it has not said that ours was taken, and nothing counts as sent.
// The text's first line is this sentence; what the node said follows.
inline constexpr std::string_view kNotConfirmed =
    "The node did not confirm this transaction. Look at Activity before trying again.";
bool is_unconfirmed(const Error& error);

class Rpc {
 public:
  static Rpc with_endpoints(std::string primary, const std::vector<std::string>& fallbacks,
                            std::optional<std::string> genesis);
  // The same client (sharing its active index and cluster verdicts) with a new
  // whole-request time-out; 0 counts as 1 second.
  Rpc with_timeout(std::uint64_t secs) &&;

  const std::string& url() const { return url_; }
  const std::vector<std::string>& endpoints() const { return endpoints_; }
  const std::optional<std::string>& genesis() const { return genesis_; }
  std::size_t active() const;

  std::string active_label() const;
  // The "result" of the method, or the error after failover.
  Result<nlohmann::json> call(const std::string& method, nlohmann::json params) const;
  std::vector<Health> health() const;

  // Reads.
  Result<std::uint64_t> get_balance(const std::string& address) const;
  // In batches of the node's most per request; an answer that does not hold
  // exactly its batch's accounts, each in full, fails the whole read.
  Result<AccountStates> get_multiple_accounts(const std::vector<std::string>& addresses) const;
  Result<std::string> get_latest_blockhash() const;
  // The blockhash and its last valid block height (0 when the node gives none).
  Result<std::pair<std::string, std::uint64_t>> get_latest_blockhash_and_height() const;
  // The prioritization fees of recent slots, in the node's order.
  Result<std::vector<std::uint64_t>> recent_priority_fees() const;
  Result<std::vector<SigInfo>> get_signatures(const std::string& address, std::uint64_t limit) const;
  // A page of the address's history as the node has confirmed it, newest
  // first: at most `limit` entries older than `before` (empty: the newest).
  Result<std::vector<SigInfo>> get_signatures_before(const std::string& address, std::uint64_t limit,
                                                     const std::string& before) const;
  Result<nlohmann::json> get_transaction(const std::string& signature) const;
  // The status of a signature over the whole history; nothing while unknown.
  Result<std::optional<SignatureStatus>> get_signature_status(const std::string& signature) const;
  // The signatures of a landed transaction; nothing when the node has none by that id.
  Result<std::optional<LandedSignatures>> get_landed_signatures(const std::string& signature) const;
  // The finalized block height, which lags the tip: a lifetime measured
  // against it ends late, never early.
  Result<std::uint64_t> get_finalized_block_height() const;
  // The finalized slot: no transaction landing from now on is in it or older.
  Result<std::uint64_t> get_finalized_slot() const;
  // The oldest slot whose block the node still keeps: its history reaches
  // back no further.
  Result<std::uint64_t> get_first_available_block() const;
  Result<EpochInfo> get_epoch_info() const;
  Result<std::uint64_t> get_min_rent(std::uint64_t size) const;
  Result<std::optional<Account>> get_account(const std::string& address) const;
  Result<std::string> token_program_for_mint(const std::string& mint) const;
  // An initialized nonce account of the System program; any other account is refused.
  Result<tx::NonceAccount> get_nonce(const std::string& address) const;
  Result<std::uint64_t> get_stake_minimum_delegation() const;
  Result<std::vector<TokenBalance>> token_accounts(const std::string& owner,
                                                   const std::string& program) const;
  Result<std::vector<TokenBalance>> get_tokens(const std::string& owner) const;
  // Most activated stake first; among equal stakes, current before delinquent.
  Result<std::vector<Validator>> get_vote_accounts() const;
  Result<std::vector<StakeAccount>> get_stake_accounts(const std::string& owner) const;

  // Mint inspection (getAccountInfo in jsonParsed form).
  // The parsed account of a mint ("value"), or nothing for SOL's names and
  // for an address that holds no account.
  Result<std::optional<nlohmann::json>> mint_account(const std::string& mint) const;
  // The risk flags of a mint; every flag false for SOL and unknown mints.
  Result<policy::MintRisks> mint_risks(const std::string& mint) const;
  // Fails with "mint account not found" when there is no account.
  Result<Token2022Metadata> token_2022_metadata(const std::string& mint) const;

  // Everything the dashboard shows for one address, its independent requests
  // side by side. Only the balance is essential: any other read that fails
  // leaves its part empty. The market data comes from market_host.
  Result<Snapshot> snapshot_with_gecko(const std::string& address, const std::optional<std::string>& gecko_api_key,
                                       const std::string& market_host = service_hosts::market_host()) const;

  // The account-read seam for transaction inspection, over a clone of this client.
  AccountFetch account_fetch() const;

  // Acting on the chain.
  Result<std::string> simulate(const std::string& transaction_base64) const;
  // Submits over the endpoint list; after a send whose outcome is unknown the
  // next endpoint is first asked whether the signature is already known.
  // A resend that the node answers "already processed", or whose signature
  // it then reports, landed: its signature is the result. A first send that
  // the node answers "already processed" fails with kAlreadySent. The result
  // is only ever the transaction's own first signature: any other answer
  // fails with kNotConfirmed, and bytes without a signature are not sent.
  Result<std::string> send_transaction(std::span<const std::uint8_t> wire,
                                       Subject subject = Subject::Transaction) const;
  Result<std::string> request_airdrop(const std::string& address, std::uint64_t lamports) const;

 private:
  struct Shared;
  Rpc() = default;

  Reply post(std::size_t index, const std::string& method, const nlohmann::json& params) const;
  bool cluster_ok(std::size_t index) const;
  std::optional<Result<std::string>> known_status(std::size_t index, const std::string& signature) const;
  std::vector<std::size_t> order() const;
  void set_active(std::size_t index) const;

  std::string url_;
  std::vector<std::string> endpoints_;
  std::optional<std::string> genesis_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<const Transport> transport_;
};

}  // namespace tarn_core::rpc
