/*
 * Turns JSON-RPC answers into typed values in two stages. http_reply and envelope sort a raw HTTP
 * answer into a result or a Fail, which is either a transport problem or the node's own error; the
 * other readers take a result and pick out its members. They lean on at and pointer, which give a
 * shared null for whatever is absent, so that one type check covers missing, null and mistyped
 * members alike. A failed simulation is further turned from error codes and logs into a readable
 * sentence.
 */
#include "core/net/rpc_read.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/model/codec.hpp"
#include "core/model/digits.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"

namespace tarn_core::rpc::read {

using nlohmann::json;

namespace {

// at hands out references to this object, so it has to outlive those calls and stay null.
const json kNull = nullptr;

// A member of an object, or null.
const json& at(const json& value, const char* key) {
  // The reference points into value or at kNull, so value must outlive it; do not pass a temporary
  // and keep the result.
  if (!value.is_object()) return kNull;
  const auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

// Once a step is missing, node rests on kNull, and since null is no object the remaining steps
// stay there. On {"value": 5} the path value, blockhash ends at null without a throw.
const json& pointer(const json& value, std::initializer_list<const char*> path) {
  const json* node = &value;
  for (const char* key : path) node = &at(*node, key);
  return *node;
}

std::string text_or(const json& value, std::string fallback = {}) {
  return value.is_string() ? value.get<std::string>() : std::move(fallback);
}

// A transaction is settled only when the node says "confirmed" or
// "finalized": a processed one can still be dropped with its fork. A node
// that names no level is believed only where it says the block is rooted
// (a status whose "confirmations" is null); a signature list says no more.
bool only_processed(const json& entry, bool rooted_by_count) {
  const json& level = at(entry, "confirmationStatus");
  if (level.is_string()) return level != "confirmed" && level != "finalized";
  if (!rooted_by_count || !entry.is_object()) return true;
  // at would hide the difference that matters here: a present null means rooted, a missing member
  // proves nothing. So {"confirmations": null} gives false, while {} and {"confirmations": 12}
  // give true.
  const auto count = entry.find("confirmations");
  return count == entry.end() || !count->is_null();
}

const char* type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::binary: return "binary";
    case json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

Error wrong_shape(std::string_view what, const char* expected, const json& got) {
  return Error::rpc("unexpected answer to " + std::string(what) + ": expected " + expected + ", got " +
                    type_name(got));
}

// A JSON integer that fits 64 signed bits, or nothing.
std::optional<std::int64_t> as_i64(const json& value) {
  // Unsigned comes first because is_number_integer is true for unsigned values as well, and get
  // would then wrap one above INT64_MAX, such as 9223372036854775808, to a negative number.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

Fail transport_fail(std::string text) { return Fail{Fail::Kind::Transport, std::move(text), 0}; }

Fail json_rpc_fail(const json& error) {
  Fail fail{Fail::Kind::JsonRpc, "rpc error", 0};
  const json& message = at(error, "message");
  if (message.is_string()) fail.message = message.get<std::string>();
  fail.code = as_i64(at(error, "code")).value_or(0);
  return fail;
}

bytes::Bytes decode_data(const json& data) {
  // Account data comes either as a bare text or as a pair such as ["AQID", "base64"], of which
  // only the first element is read, here the bytes 1, 2, 3. Parsed data (an object), an empty
  // array and text that does not decode all give empty bytes.
  const json* first = &data;
  if (data.is_array()) first = data.empty() ? &kNull : &data[0];
  if (!first->is_string()) return {};
  auto decoded = codec::base64_decode(first->get_ref<const std::string&>());
  return decoded ? std::move(*decoded) : bytes::Bytes{};
}

// A decimal text as integer and fraction digits without the zeros that do
// not count; nothing when it is not a plain non-negative decimal.
std::optional<std::pair<std::string_view, std::string_view>> decimal_parts(std::string_view s) {
  // Both parts are views into s and live only as long as its buffer. "007.50" gives "7" and "5",
  // "0.0" gives two empty parts, "." and "-1" give nothing, and so does "1.2.3", whose fraction
  // "2.3" fails the digit check.
  const auto point = s.find('.');
  std::string_view whole = s.substr(0, point);
  // Without the npos test, npos + 1 would wrap to 0 and a whole number would be read again as its
  // own fraction.
  std::string_view frac = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  if (whole.empty() && frac.empty()) return std::nullopt;
  for (std::string_view part : {whole, frac}) {
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  return std::make_pair(whole, frac);
}

// A u64 the node writes as a decimal text (as it does for a stake
// account's epochs, which may be u64::MAX) or as a number; nothing otherwise.
std::optional<std::uint64_t> u64_text_or_number(const json& value) {
  if (!value.is_string()) return as_u64(value);
  return text::plus_digits<std::uint64_t>(value.get_ref<const std::string&>());
}

// <0, 0, >0 as a is below, equal to or above b; unreadable texts count as 0.
int compare_decimal(std::string_view a, std::string_view b) {
  // Works on the digits, so no amount overflows or is rounded. With leading zeros gone, the longer
  // integer part is the larger: "10.5" beats "9.75" on length alone. Integer parts of equal length
  // are compared as text, and so are fractions, where "5" beats "25" just as 0.5 beats 0.25.
  auto pa = decimal_parts(a).value_or(std::make_pair(std::string_view{}, std::string_view{}));
  auto pb = decimal_parts(b).value_or(std::make_pair(std::string_view{}, std::string_view{}));
  if (pa.first.size() != pb.first.size()) return pa.first.size() < pb.first.size() ? -1 : 1;
  if (const int c = pa.first.compare(pb.first); c != 0) return c;
  return pa.second.compare(pb.second);
}

}  // namespace

// Parsed non-negative integers are stored as unsigned; the signed branch serves values built in
// code from signed types. A negative number, a float such as 5.0 and a digit text all give
// nothing.
std::optional<std::uint64_t> as_u64(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

Reply http_reply(long status, std::string_view body) {
  const bool success = status >= 200 && status < 300;
  if (status >= 500 || status == 401 || status == 403 || status == 408 || status == 429) {
    return transport_fail("HTTP " + std::to_string(status));
  }
  auto parsed = jsonio::parse(body, jsonio::Duplicates::LastWins);
  if (success) {
    if (!parsed) return transport_fail("bad JSON: " + parsed.error().detail());
    // The body goes back whole: a 200 answer with an "error" member is not a Fail yet, and
    // envelope must still be applied to it.
    return std::move(*parsed);
  }
  // A 400 whose body is {"error": {"code": -32602}} becomes a JsonRpc Fail with code -32602. The
  // same status with an HTML page, or without that member, stays a Transport Fail.
  if (status >= 400 && status < 500 && parsed) {
    const json& error = at(*parsed, "error");
    if (parsed->is_object() && parsed->contains("error")) return json_rpc_fail(error);
  }
  return transport_fail("HTTP " + std::to_string(status));
}

Reply envelope(const json& body) {
  if (!body.is_object()) {
    return transport_fail(std::string("bad JSON-RPC answer: expected an object, got ") + type_name(body));
  }
  // The error is looked for first, so an answer with both members counts as failed and its result
  // is dropped.
  if (body.contains("error")) return json_rpc_fail(body["error"]);
  return at(body, "result");
}

Result<std::uint64_t> balance(const json& result) {
  if (!result.is_object()) return wrong_shape("getBalance", "an object", result);
  return as_u64(at(result, "value")).value_or(0);
}

Result<std::string> blockhash(const json& result) {
  const json& hash = pointer(result, {"value", "blockhash"});
  if (!hash.is_string()) return Error::rpc("missing blockhash");
  return hash.get<std::string>();
}

Result<std::pair<std::string, std::uint64_t>> blockhash_and_height(const json& result) {
  const json& value = at(result, "value");
  const json& hash = at(value, "blockhash");
  if (!hash.is_string()) return Error::message("missing blockhash");
  return std::pair{hash.get<std::string>(), as_u64(at(value, "lastValidBlockHeight")).value_or(0)};
}

std::vector<std::uint64_t> priority_fees(const json& result) {
  std::vector<std::uint64_t> out;
  if (!result.is_array()) return out;
  for (const json& entry : result) {
    // Entries without a usable fee are left out, not counted as 0, so the list can be shorter than
    // the answer and positions need not match.
    if (auto fee = as_u64(at(entry, "prioritizationFee"))) out.push_back(*fee);
  }
  return out;
}

Result<std::vector<SigInfo>> signatures(const json& result) {
  if (!result.is_array()) return wrong_shape("getSignaturesForAddress", "an array", result);
  std::vector<SigInfo> out;
  for (const json& entry : result) {
    SigInfo info;
    info.signature = text_or(at(entry, "signature"));
    info.slot = as_u64(at(entry, "slot")).value_or(0);
    info.err = !at(entry, "err").is_null();
    if (const json& memo = at(entry, "memo"); memo.is_string()) info.memo = memo.get<std::string>();
    info.block_time = as_i64(at(entry, "blockTime"));
    info.processed_only = only_processed(entry, false);
    out.push_back(std::move(info));
  }
  return out;
}

Result<std::optional<SignatureStatus>> signature_status(const json& result) {
  const json& value = at(result, "value");
  if (!result.is_object() || !value.is_array()) return wrong_shape("getSignatureStatuses", "a list", result);
  if (value.empty() || value[0].is_null()) return std::optional<SignatureStatus>{};
  const json& entry = value[0];
  if (!entry.is_object()) return wrong_shape("getSignatureStatuses", "a status", entry);
  SignatureStatus status;
  status.processed_only = only_processed(entry, true);
  if (const json& err = at(entry, "err"); !err.is_null()) status.err = jsonio::compact(err);
  return std::optional<SignatureStatus>(std::move(status));
}

Result<std::optional<LandedSignatures>> landed_signatures(const json& result) {
  // This has to precede the shape check, which would otherwise refuse the null that stands for a
  // transaction not found.
  if (result.is_null()) return std::optional<LandedSignatures>{};
  const json& signatures = at(at(result, "transaction"), "signatures");
  if (!result.is_object() || !signatures.is_array()) return wrong_shape("getTransaction", "a transaction", result);
  LandedSignatures landed;
  for (const json& signature : signatures) {
    if (signature.is_string()) landed.signatures.push_back(signature.get<std::string>());
  }
  if (const json& err = at(at(result, "meta"), "err"); !err.is_null()) landed.err = jsonio::compact(err);
  return std::optional<LandedSignatures>(std::move(landed));
}

Result<std::uint64_t> block_height(const json& result) {
  const auto height = as_u64(result);
  if (!height) return wrong_shape("getBlockHeight", "a height", result);
  return *height;
}

Result<std::uint64_t> slot(const json& result, std::string_view method) {
  const auto number = as_u64(result);
  if (!number) return wrong_shape(method, "a slot", result);
  return *number;
}

Result<EpochInfo> epoch_info(const json& result) {
  if (!result.is_object()) return wrong_shape("getEpochInfo", "an object", result);
  return EpochInfo{as_u64(at(result, "epoch")).value_or(0), as_u64(at(result, "absoluteSlot")).value_or(0)};
}

Result<std::uint64_t> min_rent(const json& result) {
  if (!result.is_number()) return wrong_shape("getMinimumBalanceForRentExemption", "a number", result);
  return as_u64(result).value_or(0);
}

Result<std::optional<Account>> account(const json& result) {
  if (!result.is_object()) return wrong_shape("getAccountInfo", "an object", result);
  const json& value = at(result, "value");
  if (value.is_null()) return std::optional<Account>{};
  Account acc;
  acc.owner = text_or(at(value, "owner"));
  acc.lamports = as_u64(at(value, "lamports")).value_or(0);
  acc.data = decode_data(at(value, "data"));
  return std::optional<Account>(std::move(acc));
}

Result<std::uint64_t> stake_minimum(const json& result) {
  constexpr std::uint64_t kOneSol = format::kLamportsPerSol;
  // Accepts both a bare number and {"value": n}. A number that as_u64 refuses, such as a float,
  // passes the check below, finds no value and ends at the default of one SOL, as does an object
  // without the member.
  if (auto direct = as_u64(result)) return *direct;
  if (!result.is_object() && !result.is_number()) {
    return wrong_shape("getStakeMinimumDelegation", "a number or an object", result);
  }
  return as_u64(at(result, "value")).value_or(kOneSol);
}

Result<std::vector<TokenBalance>> token_balances(const json& result, const std::string& program) {
  if (!result.is_object()) return wrong_shape("getTokenAccountsByOwner", "an object", result);
  std::vector<TokenBalance> out;
  const json& value = at(result, "value");
  if (!value.is_array()) return out;
  for (const json& entry : value) {
    // A missing step anywhere in the path leaves info null; amount_raw then falls back to "0", so
    // the entry is dropped below instead of failing the whole list.
    const json& info = pointer(entry, {"account", "data", "parsed", "info"});
    const json& amount = at(info, "tokenAmount");
    TokenBalance b;
    b.account = text_or(at(entry, "pubkey"));
    b.mint = text_or(at(info, "mint"));
    b.amount_raw = text_or(at(amount, "amount"), "0");
    b.ui_amount = text_or(at(amount, "uiAmountString"), "0");
    b.decimals = static_cast<std::uint8_t>(as_u64(at(amount, "decimals")).value_or(0) & 0xff);
    b.program = program;
    if (b.amount_raw == "0") continue;
    out.push_back(std::move(b));
  }
  return out;
}

void sort_by_amount(std::vector<TokenBalance>& balances) {
  // The comparison must be strict for the sort to be valid, hence > 0: equal amounts, "1.50" and
  // "1.5" for instance, are not before each other and keep their order.
  std::stable_sort(balances.begin(), balances.end(), [](const TokenBalance& a, const TokenBalance& b) {
    return compare_decimal(a.ui_amount, b.ui_amount) > 0;
  });
}

Result<std::vector<Validator>> validators(const json& result) {
  if (!result.is_object()) return wrong_shape("getVoteAccounts", "an object", result);
  std::vector<Validator> out;
  // Current validators go in first, and the stable sort below keeps that order among equal stakes;
  // swapping the pairs or using a plain sort could change the ranking.
  for (const auto& [key, delinquent] : {std::pair{"current", false}, std::pair{"delinquent", true}}) {
    const json& list = at(result, key);
    if (!list.is_array()) continue;
    for (const json& entry : list) {
      Validator v;
      v.vote_pubkey = text_or(at(entry, "votePubkey"));
      v.node_pubkey = text_or(at(entry, "nodePubkey"));
      v.activated_stake = as_u64(at(entry, "activatedStake")).value_or(0);
      v.commission = static_cast<std::uint8_t>(as_u64(at(entry, "commission")).value_or(0) & 0xff);
      v.delinquent = delinquent;
      out.push_back(std::move(v));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Validator& a, const Validator& b) { return a.activated_stake > b.activated_stake; });
  return out;
}

Result<std::vector<StakeAccount>> stake_accounts(const json& result) {
  if (!result.is_array()) return wrong_shape("getProgramAccounts", "an array", result);
  std::vector<StakeAccount> out;
  for (const json& entry : result) {
    StakeAccount s;
    s.address = text_or(at(entry, "pubkey"));
    s.lamports = as_u64(pointer(entry, {"account", "lamports"})).value_or(0);
    const json& parsed = pointer(entry, {"account", "data", "parsed"});
    s.state = text_or(at(parsed, "type"), "unknown");
    // Where an account has no such object, delegation is null, and voter and both epochs stay
    // empty while address, lamports and state are still filled.
    const json& delegation = pointer(parsed, {"info", "stake", "delegation"});
    const json& voter = at(delegation, "voter");
    if (voter.is_string()) s.voter = voter.get<std::string>();
    s.activation_epoch = u64_text_or_number(at(delegation, "activationEpoch"));
    s.deactivation_epoch = u64_text_or_number(at(delegation, "deactivationEpoch"));
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

// The texts go by number alone, though each program numbers its own errors. A code whose meaning
// depends on the program must be caught before the call, as base_text does with 1. Unlisted codes
// use the default: code 42 in instruction 2 gives "Instruction 2 rejected (custom 42)."
std::string custom_text(std::uint64_t code, std::uint64_t index) {
  const std::string ix = std::to_string(index);
  switch (code) {
    case 1: return "Not enough of that mint in this wallet (wrong CA, or amount bigger than you hold).";
    case 4: return "Instruction " + ix + ": token authority does not match (SetAuthority).";
    case 11: return "Cannot close a token account that still has tokens. Dust burn did not empty it.";
    case 12: return "Solana requires at least 1 SOL to stake. Raise the amount and try again.";
    case 17: return "That token account is frozen. It cannot be closed.";
    case 6001: return "Price moved past slippage. Raise slippage and get a new quote.";
    case 6008: return "This swap tx is missing accounts. Get a new quote and try again.";
    case 6010: return "This swap route is stale or the pool rejected it. Get a new quote and try again.";
    case 6014: return "This Token-2022 mint cannot take the TarnSwap fee that way. Try another token.";
    case 6017: return "Price moved. Raise slippage and try again.";
    case 6024: return "Not enough SOL or tokens for this swap plus fees.";
    case 901952961:
      return "This mint has no Token-2022 metadata to edit, or the mint needs more SOL for rent. Tokens "
             "created here can be updated after a successful Sign.";
    default: return "Instruction " + ix + " rejected (custom " + std::to_string(code) + ").";
  }
}

// The program a failed run names in its logs ("Program <id> failed: ..."), or "".
std::string failed_program(const json& logs) {
  if (!logs.is_array()) return {};
  // Read from the end, so the last failure line decides when several programs report one, as
  // happens when a call made inside another program fails.
  for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
    if (!it->is_string()) continue;
    const std::string& line = it->get_ref<const std::string&>();
    constexpr std::string_view kPrefix = "Program ";
    const std::size_t failed_at = line.find(" failed: ");
    // The prefix is 8 characters, so "Program abc failed: x" has failed_at 11 and gives "abc".
    // Requiring failed_at > 8 excludes an empty id and keeps the length from wrapping: in "Program
    // failed: x" the match is at 7.
    if (line.rfind(kPrefix, 0) == 0 && failed_at != std::string::npos && failed_at > kPrefix.size()) {
      return line.substr(kPrefix.size(), failed_at - kPrefix.size());
    }
  }
  return {};
}

std::string base_text(const json& err, const json& logs) {
  // Also serves errors that concern the whole transaction, such as a plain text: at gives null for
  // them and the array check returns at once.
  const std::string fallback = "simulation failed: " + jsonio::compact(err);
  const json& ix_error = at(err, "InstructionError");
  if (!ix_error.is_array()) return fallback;
  // The expected shape is [index, detail]: {"InstructionError": [2, {"Custom": 6001}]} gives index
  // 2 and the slippage text. A shorter array leaves index 0 or detail null instead of reading past
  // the end.
  const std::uint64_t index = ix_error.empty() ? 0 : as_u64(ix_error[0]).value_or(0);
  const json& detail = ix_error.size() > 1 ? ix_error[1] : kNull;
  const std::string ix = std::to_string(index);
  if (detail.is_string()) {
    const std::string& name = detail.get_ref<const std::string&>();
    if (name == "InsufficientFunds") return "Not enough SOL for rent plus fees.";
    if (name == "InvalidAccountData") return "Instruction " + ix + ": mint account space did not match the Token-2022 extensions.";
    if (name == "InvalidInstructionData") return "Instruction " + ix + " rejected. Check ticker, URI, and extras.";
    if (name == "ProgramFailedToComplete" || name == "ComputationalBudgetExceeded") {
      return "Token create ran out of compute. Close this window and sign again.";
    }
    return "Instruction " + ix + " failed (" + name + ").";
  }
  if (detail.is_object() && detail.contains("InsufficientFundsForRent")) {
    return "Not enough SOL left for rent. Keep a little SOL in the wallet.";
  }
  if (auto code = as_u64(at(detail, "Custom"))) {
    // The system program's error 1 is a SOL transfer larger than the balance.
    if (*code == 1 && failed_program(logs) == programs::kSystemProgram) {
      // custom_text would blame a token balance for the same number, so this test has to come
      // first.
      return "Not enough SOL in this wallet for this amount plus fees.";
    }
    return custom_text(*code, index);
  }
  return fallback;
}

}  // namespace

Result<std::string> simulation(const json& result) {
  if (!result.is_object()) return wrong_shape("simulateTransaction", "an object", result);
  const json& value = at(result, "value");
  // Without a run to read there is no evidence the transaction would succeed.
  if (!value.is_object()) return wrong_shape("simulateTransaction", "a value object", value);
  const json& err = at(value, "err");
  const json& logs = at(value, "logs");
  if (err.is_null()) {
    std::string report = "compute units: " + std::to_string(as_u64(at(value, "unitsConsumed")).value_or(0)) + "\n";
    bool first = true;
    if (logs.is_array()) {
      for (const json& line : logs) {
        if (!line.is_string()) continue;
        if (!first) report += "\n";
        report += line.get_ref<const std::string&>();
        first = false;
      }
    }
    return report;
  }

  std::vector<std::string> kept;
  if (logs.is_array()) {
    // Walks back from the end, where the failure is reported, and stops at three matches, so kept
    // holds the newest line first.
    for (auto it = logs.rbegin(); it != logs.rend() && kept.size() < 3; ++it) {
      if (!it->is_string()) continue;
      const std::string& line = it->get_ref<const std::string&>();
      if (line.find("Error") != std::string::npos || line.find("failed") != std::string::npos ||
          line.find("Instruction") != std::string::npos) {
        kept.push_back(line);
      }
    }
  }
  std::string spaced, dotted;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    spaced += (i ? " " : "") + kept[i];
    dotted += (i ? " \u00b7 " : "") + kept[i];
  }
  // Checked before base_text, whose reading of the error code would hide this cause. The name is
  // found only if its line is among the three kept.
  if (spaced.find("GetAccountDataSize") != std::string::npos) {
    return Error::message(
        "Could not open a token account for the destination. This mint is likely Token-2022 while Send "
        "used classic SPL, or the mint CA is wrong.");
  }
  std::string explanation = base_text(err, logs);
  if (!kept.empty()) explanation += " (" + dotted + ")";
  return Error::message(std::move(explanation));
}

}  // namespace tarn_core::rpc::read
