#pragma once
// Readers of JSON-RPC answers, apart from the exchanges so that they can be
// tested and fuzzed on their own. A reader never fails on a missing or
// mistyped member (it takes the default); it fails only where the answer as a
// whole has the wrong shape.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"

namespace tarn_core::rpc::read {

// The transport's reading of one HTTP answer.
Reply http_reply(long status, std::string_view body);
// A JSON-RPC response object: its error as a JsonRpc Fail, else its result
// (null when missing). A body that is not an object is a Transport Fail.
Reply envelope(const nlohmann::json& body);

// A non-negative integer member, or nothing.
std::optional<std::uint64_t> as_u64(const nlohmann::json& value);

Result<std::uint64_t> balance(const nlohmann::json& result);
Result<std::string> blockhash(const nlohmann::json& result);
// "missing blockhash" (a Message) without a blockhash text; the height is 0
// unless it is a non-negative integer.
Result<std::pair<std::string, std::uint64_t>> blockhash_and_height(const nlohmann::json& result);
// The "prioritizationFee" of every entry that has one as a non-negative
// integer; anything but an array is no fees.
std::vector<std::uint64_t> priority_fees(const nlohmann::json& result);
Result<std::vector<SigInfo>> signatures(const nlohmann::json& result);
// getSignatureStatuses for one signature: its status, or nothing while unknown.
Result<std::optional<SignatureStatus>> signature_status(const nlohmann::json& result);
// getTransaction: the transaction's signatures and error, or nothing for null.
Result<std::optional<LandedSignatures>> landed_signatures(const nlohmann::json& result);
Result<std::uint64_t> block_height(const nlohmann::json& result);
// getSlot and getFirstAvailableBlock: a slot number.
Result<std::uint64_t> slot(const nlohmann::json& result, std::string_view method);
Result<EpochInfo> epoch_info(const nlohmann::json& result);
Result<std::uint64_t> min_rent(const nlohmann::json& result);
Result<std::optional<Account>> account(const nlohmann::json& result);
Result<std::uint64_t> stake_minimum(const nlohmann::json& result);
Result<std::vector<TokenBalance>> token_balances(const nlohmann::json& result,
                                                 const std::string& program);
// Largest amount first, compared as decimal numbers; stable.
void sort_by_amount(std::vector<TokenBalance>& balances);
// Most activated stake first; among equal stakes, current before delinquent.
Result<std::vector<Validator>> validators(const nlohmann::json& result);
Result<std::vector<StakeAccount>> stake_accounts(const nlohmann::json& result);

// A simulateTransaction result: the report of a run that succeeded, or the
// Message error that explains a failed run.
Result<std::string> simulation(const nlohmann::json& result);

// A sendTransaction result: `expected` (the transaction's own first
// signature) when the node names it; any other answer is kNotConfirmed.
Result<std::string> sent_signature(const nlohmann::json& result, const std::string& expected);
Result<std::string> airdrop_signature(const nlohmann::json& result);

// A getAccountInfo result of a mint in "jsonParsed": its lamports, size and
// metadata extensions; an error when the account is not there.
Result<Token2022Metadata> token_2022_metadata(const nlohmann::json& result);

}  // namespace tarn_core::rpc::read
