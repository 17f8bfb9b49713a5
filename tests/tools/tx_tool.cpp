// Test-only: turns JSON job descriptions into transactions, messages,
// addresses and parsed messages through tarn_core, so the Node tests can hand
// them to web3.js and litesvm.
//
// stdin: a JSON array of jobs; stdout: a JSON array with one result per job,
// {"error": text} when the job failed. Byte strings travel as base64; u64
// amounts may be given as numbers or decimal strings.
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/codec.hpp"
#include "core/keypair.hpp"
#include "core/tx.hpp"
#include "core/tx_message.hpp"
#include "core/tx_stake.hpp"
#include "core/tx_system.hpp"
#include "core/txcheck_wire.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

struct JobError {
  std::string text;
};

template <class T>
T check(Result<T> r) {
  if (!r) throw JobError{r.error().text()};
  return std::move(r).value();
}

std::uint64_t u64(const json& v) {
  if (v.is_string()) return std::stoull(v.get<std::string>());
  return v.get<std::uint64_t>();
}

bytes::Bytes b64(const json& v) { return check(codec::base64_decode(v.get<std::string>())); }
std::string s(const json& j, const char* key) { return j.at(key).get<std::string>(); }

tx::Instruction instruction(const json& j) {
  const std::string kind = s(j, "kind");
  if (kind == "compute_unit_limit") return tx::set_compute_unit_limit(j.at("units").get<std::uint32_t>());
  if (kind == "compute_unit_price") return tx::set_compute_unit_price(u64(j.at("micro_lamports")));
  if (kind == "memo") return tx::memo(s(j, "signer"), s(j, "text"));
  if (kind == "transfer") return tx::system_transfer(s(j, "from"), s(j, "to"), u64(j.at("lamports")));
  if (kind == "create_account") {
    return check(tx::create_account(s(j, "funder"), s(j, "new_account"), u64(j.at("lamports")), u64(j.at("space")),
                                    s(j, "owner")));
  }
  if (kind == "nonce_initialize") return check(tx::nonce_initialize(s(j, "nonce"), s(j, "authority")));
  if (kind == "nonce_advance") return tx::nonce_advance(s(j, "nonce"), s(j, "authority"));
  if (kind == "nonce_withdraw") {
    return tx::nonce_withdraw(s(j, "nonce"), s(j, "authority"), s(j, "recipient"), u64(j.at("lamports")));
  }
  if (kind == "stake_initialize") return check(tx::stake_initialize(s(j, "stake"), s(j, "staker"), s(j, "withdrawer")));
  if (kind == "stake_delegate") return tx::stake_delegate(s(j, "stake"), s(j, "vote"), s(j, "authority"));
  if (kind == "stake_deactivate") return tx::stake_deactivate(s(j, "stake"), s(j, "authority"));
  if (kind == "stake_withdraw") {
    return tx::stake_withdraw(s(j, "stake"), s(j, "recipient"), s(j, "authority"), u64(j.at("lamports")));
  }
  if (kind == "raw") {
    tx::Instruction ix{s(j, "program_id"), {}, b64(j.at("data"))};
    for (const auto& a : j.at("accounts")) {
      ix.accounts.push_back({s(a, "pubkey"), a.at("is_signer").get<bool>(), a.at("is_writable").get<bool>()});
    }
    return ix;
  }
  throw JobError{"unknown instruction kind " + kind};
}

std::vector<tx::Instruction> instructions(const json& job) {
  std::vector<tx::Instruction> out;
  for (const auto& j : job.at("instructions")) out.push_back(instruction(j));
  if (job.contains("durable_nonce")) {
    const auto& n = job.at("durable_nonce");
    out = tx::with_durable_nonce(s(n, "nonce"), s(n, "authority"), std::move(out));
  }
  return out;
}

json ix_json(const tx::Instruction& ix) {
  json accounts = json::array();
  for (const auto& a : ix.accounts) {
    accounts.push_back({{"pubkey", a.pubkey}, {"is_signer", a.is_signer}, {"is_writable", a.is_writable}});
  }
  return {{"program_id", ix.program_id}, {"accounts", accounts}, {"data", codec::base64_encode(ix.data)}};
}

std::vector<keypair::Keypair> keypairs(const json& list) {
  std::vector<keypair::Keypair> out;
  for (const auto& k : list) {
    auto secret = codec::base58_decode(k.get<std::string>());
    if (!secret) throw JobError{"bad secret key"};
    out.push_back(check(keypair::Keypair::from_secret64(*secret)));
  }
  return out;
}

json parse_job(const json& job) {
  auto wire = check(tx::decode_b64(s(job, "wire")));
  auto parts = txcheck::split_wire(wire);
  if (!parts) throw JobError{parts.error()};
  auto msg = txcheck::parse_message(parts->message);
  if (!msg) throw JobError{msg.error()};
  std::map<std::string, rpc::Account> tables;
  if (job.contains("tables")) {
    for (const auto& [address, acc] : job.at("tables").items()) {
      tables[address] = rpc::Account{s(acc, "owner"), 0, b64(acc.at("data"))};
    }
  }
  rpc::AccountFetch fetch = [&](const std::string& address) -> Result<std::optional<rpc::Account>> {
    auto it = tables.find(address);
    if (it == tables.end()) return std::optional<rpc::Account>();
    return std::optional<rpc::Account>(it->second);
  };
  auto resolved = txcheck::resolve(*msg, fetch);
  if (!resolved) throw JobError{resolved.error()};
  json accounts = json::array();
  for (const auto& a : resolved->accounts) {
    accounts.push_back({{"key", a.key}, {"signer", a.signer}, {"writable", a.writable}});
  }
  json ixs = json::array();
  for (const auto& ix : resolved->instructions) ixs.push_back(ix_json(ix));
  return {{"version", msg->version ? json(*msg->version) : json("legacy")},
          {"signatures", parts->signature_count},
          {"header", {msg->num_required_signatures, msg->num_readonly_signed, msg->num_readonly_unsigned}},
          {"recent_blockhash", msg->recent_blockhash},
          {"fee_payer", resolved->fee_payer()},
          {"from_lookups", resolved->from_lookup_count()},
          {"accounts", accounts},
          {"instructions", ixs}};
}

json run(const json& job) {
  const std::string op = s(job, "op");
  if (op == "ix") return ix_json(instruction(job.at("ix")));
  if (op == "message") {
    return {{"message", codec::base64_encode(check(tx::compile_legacy_message(s(job, "fee_payer"), s(job, "blockhash"),
                                                                              instructions(job))))}};
  }
  if (op == "unsigned") {
    return {{"wire", codec::base64_encode(
                         check(tx::unsigned_legacy(s(job, "fee_payer"), s(job, "blockhash"), instructions(job))))}};
  }
  if (op == "tx") {
    auto signers = keypairs(job.at("signers"));
    auto wire = check(tx::build_signed_legacy_with(
        s(job, "fee_payer"), s(job, "blockhash"), instructions(job), signers.size(),
        [&](std::size_t slot, std::span<const std::uint8_t> m) { return Result<tx::Signature>(signers[slot].sign(m)); }));
    return {{"wire", codec::base64_encode(wire)}};
  }
  if (op == "sign_wire") {
    auto signer = keypairs(json::array({job.at("signer")}));
    auto signed_wire = check(tx::sign_wire_b64_with(s(job, "wire"), signer[0].pubkey(), [&](std::span<const std::uint8_t> m) {
      return Result<tx::Signature>(signer[0].sign(m));
    }));
    return {{"wire", signed_wire.base64}, {"signature", signed_wire.signature}};
  }
  if (op == "parse") return parse_job(job);
  if (op == "pda") {
    std::vector<bytes::Bytes> seeds;
    for (const auto& seed : job.at("seeds")) seeds.push_back(b64(seed));
    auto pda = check(tx::find_program_address(seeds, check(tx::decode_pubkey(s(job, "program")))));
    return {{"address", tx::encode_pubkey(pda.address)}, {"bump", pda.bump}};
  }
  if (op == "ata") return {{"address", check(tx::associated_token_address(s(job, "owner"), s(job, "mint"), s(job, "program")))}};
  if (op == "nonce_account") {
    auto n = check(tx::NonceAccount::from_account_data(b64(job.at("data"))));
    return {{"version", n.version},
            {"state", n.state},
            {"authority", n.authority},
            {"blockhash", n.blockhash},
            {"lamports_per_signature", n.lamports_per_signature}};
  }
  throw JobError{"unknown op " + op};
}

}  // namespace

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  json jobs;
  try {
    jobs = json::parse(input);
  } catch (const std::exception& e) {
    std::cerr << "bad input: " << e.what() << "\n";
    return 2;
  }
  json out = json::array();
  for (const auto& job : jobs) {
    try {
      out.push_back(run(job));
    } catch (const JobError& e) {
      out.push_back({{"error", e.text}});
    } catch (const std::exception& e) {
      out.push_back({{"error", std::string("bad job: ") + e.what()}});
    }
  }
  std::cout << out.dump() << "\n";
  return 0;
}
