// Test-only: runs the transaction review and the instruction decoders of
// tarn_core on transactions that the Node tests built with web3.js and
// spl-token.
//
// stdin: a JSON array of jobs; stdout: a JSON array with one result per job,
// {"error": text} when the job failed. Byte strings travel as base64.
// Accounts the review reads come from the job's "accounts" map
// ({address: {owner, lamports, data} or {error}}; a missing address does not
// exist) or, with "rpc", from a JSON-RPC node.
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>

#include "core/model/codec.hpp"
#include "core/inspect/decode.hpp"
#include "core/net/rpc.hpp"
#include "core/inspect/review.hpp"
#include "tests/tools/jobs.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

using tarn_tools::JobError;

bytes::Bytes b64(const json& v) {
  auto r = codec::base64_decode(v.get<std::string>());
  if (!r) throw JobError{r.error().text()};
  return *r;
}

// The fetch a job describes, recording every address asked for.
rpc::AccountFetch fetch_for(const json& job, std::vector<std::string>& asked) {
  if (job.contains("rpc")) {
    auto inner = rpc::Rpc::with_endpoints(job.at("rpc").get<std::string>(), {}, std::nullopt).account_fetch();
    return [inner, &asked](const tx::PublicKey& address) {
      asked.push_back(address.text());
      return inner(address);
    };
  }
  std::map<std::string, json> accounts;
  if (job.contains("accounts")) {
    for (const auto& [k, v] : job.at("accounts").items()) accounts[k] = v;
  }
  return [accounts, &asked](const tx::PublicKey& key) -> Result<std::optional<rpc::Account>> {
    const std::string address = key.text();
    asked.push_back(address);
    auto it = accounts.find(address);
    if (it == accounts.end()) return std::optional<rpc::Account>();
    const json& a = it->second;
    if (a.contains("error")) return Error::rpc(a.at("error").get<std::string>());
    return std::optional<rpc::Account>(
        rpc::Account{a.value("owner", ""), a.value("lamports", std::uint64_t{0}), b64(a.value("data", json(""))) });
  };
}

txcheck::ReviewContext context(const json& c) {
  txcheck::ReviewContext ctx;
  // Texts that are no key match nothing, as in the wallet's own contacts.
  if (auto wallet = tx::PublicKey::parse(c.value("wallet", ""))) ctx.wallet = *wallet;
  for (const auto& text : c.value("contacts", std::vector<std::string>{})) {
    if (auto key = tx::PublicKey::parse(text)) ctx.contact_addresses.push_back(*key);
  }
  ctx.max_sol_per_tx = c.value("max_sol_per_tx", 0.0);
  ctx.warn_fee_lamports = c.value("warn_fee_lamports", std::uint64_t{0});
  ctx.max_fee_lamports = c.value("max_fee_lamports", std::uint64_t{0});
  ctx.show_pending = c.value("show_pending", false);
  ctx.block_infinite_approve = c.value("block_infinite_approve", false);
  if (c.contains("paid")) {
    auto paid = c.at("paid").get<std::set<std::string>>();
    ctx.known_payee = [paid](const tx::PublicKey& address) { return paid.count(address.text()) != 0; };
  }
  return ctx;
}

json review_json(const txcheck::Review& r) {
  json findings = json::array();
  for (const auto& f : r.findings) findings.push_back({f.rule, f.level, f.text()});
  const auto lines = r.lines();
  return {{"findings", findings},    {"accounts", lines.accounts}, {"summary", lines.summary},
          {"version", r.version},    {"lookup_accounts", r.lookup_accounts},
          {"blocked", r.blocked()},  {"needs_ack", r.needs_ack()}};
}

tx::PublicKey key(const json& v) {
  auto k = tx::PublicKey::parse(v.get<std::string>());
  if (!k) throw JobError{k.error().text()};
  return *k;
}

tx::Instruction instruction(const json& j) {
  tx::Instruction ix{key(j.at("program_id")), {}, b64(j.at("data"))};
  for (const auto& a : j.at("accounts")) {
    ix.accounts.push_back({key(a.at("pubkey")), a.at("is_signer").get<bool>(), a.at("is_writable").get<bool>()});
  }
  return ix;
}

json decoded_list(const std::vector<decode::DecodedIx>& list) {
  json out = json::array();
  for (const auto& d : list) out.push_back(d.to_json());
  return {{"instructions", out}, {"kind", decode::classify(list)}, {"summary", decode::summary_lines(list)}};
}

json run(const json& job) {
  const std::string op = job.at("op").get<std::string>();
  std::vector<std::string> asked;
  if (op == "review") {
    auto fetch = fetch_for(job, asked);
    std::vector<bytes::Bytes> wires;
    for (const auto& w : job.at("wires")) wires.push_back(b64(w));
    json reviews = json::array();
    for (const auto& r : txcheck::review_batch(wires, context(job.at("context")), fetch)) reviews.push_back(review_json(r));
    return {{"reviews", reviews}, {"fetched", asked}};
  }
  if (op == "decode_ix") {
    json out = json::array();
    for (const auto& ix : job.at("ixs")) out.push_back(decode::decode_instruction(instruction(ix)).to_json());
    return out;
  }
  if (op == "decode_message") {
    auto fetch = fetch_for(job, asked);
    auto list = decode::decode_compiled_message(b64(job.at("message")), fetch);
    if (!list) throw JobError{list.error().text()};
    return decoded_list(*list);
  }
  if (op == "decode_json") return decoded_list(decode::decode_json_parsed(job.at("tx")));
  throw JobError{"unknown op " + op};
}

}  // namespace

int main() { return tarn_tools::run_jobs(run); }
