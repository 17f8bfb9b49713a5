/*
 * Fetches the states of a set of accounts and simulates a transaction to learn the states it would
 * leave them in. The free functions build the request from the keys and send it through the Rpc
 * client, and the read:: functions check the answer against the number of keys asked for. Both
 * ways end in the same entry reader, so states from before and after a run have the same form.
 * They also keep the order of the keys, which lets a caller compare them index by index.
 */
#include "core/net/rpc_trial.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "core/model/codec.hpp"
#include "core/model/jsonio.hpp"
#include "core/net/rpc.hpp"

namespace tarn_core::rpc {

using nlohmann::json;

namespace {

// Reads one entry of a base64 answer into `into`, which stays empty for null.
Status account_state(const json& entry, std::optional<Account>& into) {
  // Null is the node's way of saying that no account exists at the address, so it counts as a good
  // read.
  if (entry.is_null()) return {};
  const Error bad = Error::message("unreadable account");
  if (!entry.is_object()) return bad;
  const auto lamports = entry.find("lamports");
  const auto owner = entry.find("owner");
  const auto data = entry.find("data");
  const auto executable = entry.find("executable");
  // Each member is tested for presence before its type, since an end iterator must not be
  // dereferenced. The unsigned test also refuses negative and fractional lamports.
  if (lamports == entry.end() || !lamports->is_number_unsigned() || owner == entry.end() || !owner->is_string() ||
      executable == entry.end() || !executable->is_boolean() || data == entry.end() || !data->is_array() ||
      data->empty() || !(*data)[0].is_string()) {
    return bad;
  }
  auto bytes = codec::base64_decode((*data)[0].get_ref<const std::string&>());
  if (!bytes) return bad;
  // Filled only after everything has been checked and decoded, so a bad entry never leaves a
  // half-read account behind.
  Account& a = into.emplace();
  a.lamports = lamports->get<std::uint64_t>();
  a.owner = owner->get<std::string>();
  a.data = std::move(*bytes);
  a.executable = executable->get<bool>();
  return {};
}

json addresses_of(std::span<const tx::PublicKey> keys) {
  json out = json::array();
  for (const auto& k : keys) out.push_back(k.text());
  return out;
}

}  // namespace

namespace read {

Result<AccountStates> account_states(const json& value, std::size_t expected) {
  if (!value.is_array() || value.size() != expected) return Error::message("unreadable accounts");
  AccountStates out;
  out.reserve(expected);
  for (const auto& entry : value) {
    // The empty slot is added first and then filled in place, so a null entry still takes up its
    // position and later entries stay aligned with their keys.
    if (auto read = account_state(entry, out.emplace_back()); !read) return std::move(read).error();
  }
  return out;
}

Result<AccountStates> multiple_accounts(const json& result, std::size_t expected) {
  // end() also stands for a result that is not an object, so the single test below covers both
  // cases.
  const auto value = result.is_object() ? result.find("value") : result.end();
  if (value == result.end()) return Error::message("no accounts in its answer");
  return account_states(*value, expected);
}

Result<TrialRun> trial_run(const json& result, std::size_t expected) {
  const json* value = nullptr;
  if (result.is_object()) {
    if (const auto found = result.find("value"); found != result.end() && found->is_object()) value = &*found;
  }
  if (!value) return Error::message("no result in its answer");
  TrialRun run;
  // A transaction that failed in simulation is still a successful answer: the failure goes into
  // the TrialRun, and the account states are not read.
  if (const auto err = value->find("err"); err != value->end() && !err->is_null()) {
    run.failure = jsonio::compact(*err);
    return run;
  }
  const auto accounts = value->find("accounts");
  // The absence of states is passed on as an empty optional, so a caller must check `accounts`
  // before comparing.
  if (accounts == value->end() || accounts->is_null()) return run;
  auto states = account_states(*accounts, expected);
  if (!states) return std::move(states).error();
  run.accounts = std::move(*states);
  return run;
}

}  // namespace read

Result<AccountStates> account_states(const Rpc& node, std::span<const tx::PublicKey> keys) {
  std::vector<std::string> addresses;
  addresses.reserve(keys.size());
  for (const auto& k : keys) addresses.push_back(k.text());
  return node.get_multiple_accounts(addresses);
}

Result<TrialRun> trial_run(const Rpc& node, std::string_view transaction_b64, std::span<const tx::PublicKey> keys) {
  // The signatures cannot be verified here, because replacing the blockhash changes the signed
  // message. The addresses are listed in key order, which is the order the states come back in.
  const json config{{"encoding", "base64"},
                    {"sigVerify", false},
                    {"replaceRecentBlockhash", true},
                    {"commitment", "confirmed"},
                    {"accounts", json{{"encoding", "base64"}, {"addresses", addresses_of(keys)}}}};
  auto answer = node.call("simulateTransaction", json::array({std::string(transaction_b64), config}));
  if (!answer) return std::move(answer).error();
  return read::trial_run(*answer, keys.size());
}

}  // namespace tarn_core::rpc
