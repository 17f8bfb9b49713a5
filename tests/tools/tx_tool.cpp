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
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "core/model/codec.hpp"
#include "core/keys/keypair.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/tx.hpp"
#include "core/tx/message.hpp"
#include "core/tx/metadata.hpp"
#include "core/tx/send.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"
#include "core/inspect/wire.hpp"
#include "tests/tools/jobs.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

using tarn_tools::JobError;

// Unwraps a tarn_core Result or fails the current job. The JobError is caught in run_jobs, which
// records its text as that job's answer and goes on to the next one, so the helpers below can nest
// calls without passing errors up by hand.
template <class T>
T check(Result<T> r) {
  if (!r) throw JobError{r.error().text()};
  return std::move(r).value();
}

// Decimal strings are accepted because a JavaScript number is exact only up to 2^53:
// 9007199254740993 would arrive as 9007199254740992. Text that stoull cannot read, or that is too
// large, throws and becomes a "bad job" answer.
std::uint64_t u64(const json& v) {
  if (v.is_string()) return std::stoull(v.get<std::string>());
  return v.get<std::uint64_t>();
}

bytes::Bytes b64(const json& v) { return check(codec::base64_decode(v.get<std::string>())); }
std::string s(const json& j, const char* key) { return j.at(key).get<std::string>(); }

// An optional text: absent or null is none.
std::optional<std::string> opt(const json& j, const char* key) {
  // An empty text is still a value here. It is view that turns an empty text into no key, so
  // fields that are not keys keep the difference between empty and absent.
  if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
  return s(j, key);
}

// A key field; a text that is no key fails the job as the wallet would.
tx::PublicKey k(const json& j, const char* key) { return check(tx::PublicKey::parse(s(j, key))); }

// An optional key: absent, null and empty are none.
tx::OptionalKey view(const std::optional<std::string>& o) {
  // Only a text that is present and not empty is parsed, and one that is no key then fails the job
  // instead of counting as none.
  if (!o || o->empty()) return std::nullopt;
  return check(tx::PublicKey::parse(*o));
}

std::uint8_t u8(const json& j, const char* key) { return j.at(key).get<std::uint8_t>(); }

// Token and token-metadata instructions; nullopt for kinds of other programs.
std::optional<tx::Instruction> token_instruction(const std::string& kind, const json& j) {
  // Some builders return a Result and go through check; the others return the instruction
  // directly. A kind not listed here is no error at this point: the nullopt at the end lets
  // instruction go on to "raw" and then to its own error.
  if (kind == "ata_idempotent") {
    return check(tx::create_associated_token_account_idempotent(k(j, "payer"), k(j, "owner"), k(j, "mint"),
                                                                k(j, "program")));
  }
  if (kind == "transfer_checked") {
    return tx::token_transfer_checked(k(j, "source"), k(j, "mint"), k(j, "destination"), k(j, "owner"),
                                      u64(j.at("amount")), u8(j, "decimals"), k(j, "program"));
  }
  if (kind == "burn") return tx::token_burn(k(j, "account"), k(j, "mint"), k(j, "owner"), u64(j.at("amount")), k(j, "program"));
  if (kind == "close_account") {
    return tx::token_close_account(k(j, "account"), k(j, "destination"), k(j, "owner"), k(j, "program"));
  }
  if (kind == "thaw") return tx::token_thaw_account(k(j, "account"), k(j, "mint"), k(j, "authority"), k(j, "program"));
  if (kind == "initialize_mint2") {
    // A mint without a freeze authority is asked for by leaving the field out or by giving null or
    // an empty text; view maps all three to no key.
    auto freeze = opt(j, "freeze_authority");
    return check(tx::initialize_mint2(k(j, "mint"), u8(j, "decimals"), k(j, "mint_authority"), view(freeze),
                                      k(j, "program")));
  }
  if (kind == "mint_to_checked") {
    return tx::mint_to_checked(k(j, "mint"), k(j, "destination"), k(j, "authority"), u64(j.at("amount")),
                               u8(j, "decimals"), k(j, "program"));
  }
  if (kind == "set_authority") {
    // No new authority is a meaningful request, not a missing argument: in the token program,
    // setting an authority to none removes it.
    auto next = opt(j, "new_authority");
    return check(tx::set_authority(k(j, "account"), k(j, "authority"), view(next), u8(j, "authority_type"),
                                   k(j, "program")));
  }
  if (kind == "harvest") return tx::harvest_withheld_to_mint(k(j, "mint"), k(j, "source"), k(j, "program"));
  if (kind == "metadata_pointer") {
    return check(tx::initialize_metadata_pointer(k(j, "mint"), k(j, "authority"), k(j, "metadata")));
  }
  if (kind == "transfer_fee_config") {
    // The two authorities are independent, so either may be none while the other is set. The fee
    // rate is in basis points, where 250 means 2.5%, and maximum_fee goes through u64 so that a
    // large cap can be given as text.
    auto config = opt(j, "config_authority");
    auto withdraw = opt(j, "withdraw_authority");
    return check(tx::initialize_transfer_fee_config(k(j, "mint"), view(config), view(withdraw),
                                                    j.at("basis_points").get<std::uint16_t>(), u64(j.at("maximum_fee"))));
  }
  if (kind == "mint_close_authority") {
    auto close = opt(j, "close_authority");
    return check(tx::initialize_mint_close_authority(k(j, "mint"), view(close)));
  }
  if (kind == "permanent_delegate") return check(tx::initialize_permanent_delegate(k(j, "mint"), k(j, "delegate")));
  if (kind == "non_transferable") return tx::initialize_non_transferable_mint(k(j, "mint"));
  if (kind == "default_account_state") return tx::initialize_default_account_state(k(j, "mint"), u8(j, "state"));
  if (kind == "interest_bearing") {
    // The rate is read as a signed 16-bit number, so a test can also give a negative one.
    return check(tx::initialize_interest_bearing(k(j, "mint"), k(j, "rate_authority"), j.at("rate").get<std::int16_t>()));
  }
  if (kind == "metaplex_create") {
    return check(tx::create_metadata_account_v3(k(j, "mint"), k(j, "mint_authority"), k(j, "payer"),
                                                k(j, "update_authority"), s(j, "name"), s(j, "symbol"), s(j, "uri"),
                                                j.at("is_mutable").get<bool>()));
  }
  if (kind == "metaplex_update") {
    // This has three states: true, false, and unset when the field is absent or null. Unset must
    // not be folded into false, or an update that says nothing about mutability would look like
    // one that asks for it to be turned off.
    std::optional<bool> is_mutable;
    if (j.contains("is_mutable") && !j.at("is_mutable").is_null()) is_mutable = j.at("is_mutable").get<bool>();
    return check(tx::update_metadata_account_v2(k(j, "mint"), k(j, "update_authority"), s(j, "name"), s(j, "symbol"),
                                                s(j, "uri"), is_mutable));
  }
  if (kind == "metaplex_revoke") return check(tx::revoke_metaplex_mutable(k(j, "mint"), k(j, "update_authority")));
  if (kind == "token_metadata_initialize") {
    return tx::initialize_token_metadata(k(j, "mint"), k(j, "update_authority"), k(j, "mint_authority"), s(j, "name"),
                                         s(j, "symbol"), s(j, "uri"));
  }
  if (kind == "token_metadata_update_field") {
    // The key stays an optional text and does not go through view, since it names a metadata field
    // and is no address. The "field" number is cast straight to the enum, so the test's numbers
    // have to follow the numbering of MetadataField.
    auto key = opt(j, "key");
    return tx::update_token_metadata_field(k(j, "mint"), k(j, "update_authority"),
                                           static_cast<tx::MetadataField>(u8(j, "field")), key, s(j, "value"));
  }
  if (kind == "token_metadata_update_authority") {
    auto next = opt(j, "new_authority");
    return check(tx::update_token_metadata_authority(k(j, "mint"), k(j, "authority"), view(next)));
  }
  return std::nullopt;
}

tx::MintExtensionSet extension_set(const json& j) {
  // An extension that is not mentioned counts as off. The flags are then placed by position and
  // are all booleans, so their order must follow the members of MintExtensionSet; two swapped
  // flags would still compile.
  auto flag = [&](const char* key) { return j.contains(key) && j.at(key).get<bool>(); };
  return {flag("transfer_fee"),   flag("close_authority"), flag("permanent_delegate"),
          flag("non_transferable"), flag("default_frozen"), flag("interest_bearing")};
}

// Builds exactly one instruction from its "kind": compute budget, memo, system, nonce and stake
// kinds here, token kinds through token_instruction. "send" is not among them because it can yield
// several instructions; it is expanded in instructions.
tx::Instruction instruction(const json& j) {
  const std::string kind = s(j, "kind");
  if (kind == "compute_unit_limit") return tx::set_compute_unit_limit(j.at("units").get<std::uint32_t>());
  if (kind == "compute_unit_price") return tx::set_compute_unit_price(u64(j.at("micro_lamports")));
  if (kind == "memo") return tx::memo(k(j, "signer"), s(j, "text"));
  if (kind == "transfer") return tx::system_transfer(k(j, "from"), k(j, "to"), u64(j.at("lamports")));
  if (kind == "create_account") {
    return check(tx::create_account(k(j, "funder"), k(j, "new_account"), u64(j.at("lamports")), u64(j.at("space")),
                                    k(j, "owner")));
  }
  if (kind == "nonce_initialize") return check(tx::nonce_initialize(k(j, "nonce"), k(j, "authority")));
  if (kind == "nonce_advance") return tx::nonce_advance(k(j, "nonce"), k(j, "authority"));
  if (kind == "nonce_withdraw") {
    return tx::nonce_withdraw(k(j, "nonce"), k(j, "authority"), k(j, "recipient"), u64(j.at("lamports")));
  }
  if (kind == "stake_initialize") return check(tx::stake_initialize(k(j, "stake"), k(j, "staker"), k(j, "withdrawer")));
  if (kind == "stake_delegate") return tx::stake_delegate(k(j, "stake"), k(j, "vote"), k(j, "authority"));
  if (kind == "stake_deactivate") return tx::stake_deactivate(k(j, "stake"), k(j, "authority"));
  if (kind == "stake_withdraw") {
    return tx::stake_withdraw(k(j, "stake"), k(j, "recipient"), k(j, "authority"), u64(j.at("lamports")));
  }
  if (auto token = token_instruction(kind, j)) return std::move(*token);
  // Bytes and account flags are passed on as given, for instructions that no builder makes. The
  // fields have the names and encodings that ix_json writes, so the answer to an "ix" job can be
  // sent back with kind "raw" added.
  if (kind == "raw") {
    tx::Instruction ix{k(j, "program_id"), {}, b64(j.at("data"))};
    for (const auto& a : j.at("accounts")) {
      ix.accounts.push_back({k(a, "pubkey"), a.at("is_signer").get<bool>(), a.at("is_writable").get<bool>()});
    }
    return ix;
  }
  throw JobError{"unknown instruction kind " + kind};
}

// A send as the wallet builds it: {sender, destination, amount} and, for a
// token, {mint, program, decimals, source}; an absent program stays absent.
std::vector<tx::Instruction> send_ixs(const json& j) {
  tx::Send send{k(j, "sender"), k(j, "destination"), u64(j.at("amount")), std::nullopt};
  // Without "mint" the token part stays empty and this is a plain SOL send. For a token, "program"
  // and "source" may be absent, null or empty, and all three reach the builder as no key.
  if (j.contains("mint")) {
    send.token = tx::TokenSend{k(j, "mint"), view(opt(j, "program")), u8(j, "decimals"), view(opt(j, "source"))};
  }
  return check(tx::send_instructions(send));
}

// Builds the instruction list that the "message", "unsigned" and "tx" ops share, so the same job
// fields describe the same instructions in each of them.
std::vector<tx::Instruction> instructions(const json& job) {
  std::vector<tx::Instruction> out;
  for (const auto& j : job.at("instructions")) {
    if (s(j, "kind") != "send") {
      out.push_back(instruction(j));
      continue;
    }
    // The instructions of a send go in at the place where it stood, so a list of memo, send, memo
    // keeps its two memos around everything the send produced.
    for (auto& ix : send_ixs(j)) out.push_back(std::move(ix));
  }
  if (job.contains("durable_nonce")) {
    const auto& n = job.at("durable_nonce");
    // This comes last because it needs the finished list: Solana recognises a durable-nonce
    // transaction by a nonce advance as its first instruction. The job's "blockhash" is not
    // replaced here, so it must already be the value stored in the nonce account.
    out = tx::with_durable_nonce(k(n, "nonce"), k(n, "authority"), std::move(out));
  }
  return out;
}

json ix_json(const tx::Instruction& ix) {
  json accounts = json::array();
  for (const auto& a : ix.accounts) {
    accounts.push_back({{"pubkey", a.pubkey.text()}, {"is_signer", a.is_signer}, {"is_writable", a.is_writable}});
  }
  return {{"program_id", ix.program_id.text()}, {"accounts", accounts}, {"data", codec::base64_encode(ix.data)}};
}

// The result keeps the order of the list, which the "tx" op relies on when it picks a key by slot.
// Each text is the base58 form of the secret that from_secret64 takes.
std::vector<keypair::Keypair> keypairs(const json& list) {
  std::vector<keypair::Keypair> out;
  for (const auto& k : list) {
    auto secret = codec::base58_decode(k.get<std::string>());
    if (!secret) throw JobError{"bad secret key"};
    out.push_back(check(keypair::Keypair::from_secret64(*secret)));
  }
  return out;
}

// Takes a transaction apart in stages: base64 to bytes, bytes to signatures and message, message
// to fields, then the fields resolved to full accounts and instructions. Each stage needs the one
// before it, and the first failure ends the job with that stage's text.
json parse_job(const json& job) {
  auto wire = check(tx::decode_b64(s(job, "wire")));
  auto parts = txcheck::split_wire(wire);
  // The txcheck functions hand back their error as plain text, not as an Error with text(), so
  // check does not fit and the JobError is built here.
  if (!parts) throw JobError{parts.error()};
  auto msg = txcheck::parse_message(parts->message);
  if (!msg) throw JobError{msg.error()};
  std::map<std::string, rpc::Account> tables;
  if (job.contains("tables")) {
    for (const auto& [address, acc] : job.at("tables").items()) {
      // The job gives only an owner and data for a lookup table, so the balance is filled in as 0.
      tables[address] = rpc::Account{s(acc, "owner"), 0, b64(acc.at("data"))};
    }
  }
  // Stands in for the network when lookup tables are resolved. An address that is not in the job
  // is answered as a successful read of an account that does not exist, not as a failed request.
  // The map is captured by reference, which holds because fetch is used only within this function.
  rpc::AccountFetch fetch = [&](const tx::PublicKey& key) -> Result<std::optional<rpc::Account>> {
    const std::string address = key.text();
    auto it = tables.find(address);
    if (it == tables.end()) return std::optional<rpc::Account>();
    return std::optional<rpc::Account>(it->second);
  };
  auto resolved = txcheck::resolve(*msg, fetch);
  if (!resolved) throw JobError{resolved.error()};
  json accounts = json::array();
  for (const auto& a : resolved->accounts) {
    accounts.push_back({{"key", a.key.text()}, {"signer", a.signer}, {"writable", a.writable}});
  }
  json ixs = json::array();
  for (const auto& ix : resolved->instructions) ixs.push_back(ix_json(ix));
  // A message without a version number is reported as the text "legacy", while a versioned one
  // gives the number itself, so version 0 cannot be confused with legacy. The header is an array
  // whose order matters: required signatures, read-only signed, read-only unsigned.
  return {{"version", msg->version ? json(*msg->version) : json("legacy")},
          {"signatures", parts->signature_count},
          {"header", {msg->num_required_signatures, msg->num_readonly_signed, msg->num_readonly_unsigned}},
          {"recent_blockhash", msg->recent_blockhash.text()},
          {"fee_payer", resolved->fee_payer().text()},
          {"from_lookups", resolved->from_lookup_count()},
          {"accounts", accounts},
          {"instructions", ixs}};
}

json key_or_null(const std::optional<tx::PublicKey>& key) { return key ? json(key->text()) : json(nullptr); }
// The mint reader gives its authorities as raw key bytes, so they are wrapped in a PublicKey first
// to get the same text form as the other keys.
json raw_key_or_null(const std::optional<bytes::Pubkey>& key) {
  return key ? json(tx::PublicKey(*key).text()) : json(nullptr);
}

// Every layout reader over one account: each layout's fields, or null where
// the bytes are not that layout. u64 values as decimal text.
json account_readings(const std::string& owner, const bytes::Bytes& data) {
  json out;
  // Numbers above 2^53 would lose digits when JavaScript reads them as JSON numbers, so the 64-bit
  // values leave as text.
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  // The readers are tried one after another without stopping at the first match, so bytes that fit
  // two layouts give two entries and the test can see the overlap. A reader that does not match
  // adds no key.
  if (auto a = tx::read_token_account(owner, data)) {
    out["token_account"] = {{"mint", a->mint.text()},
                            {"owner", a->owner.text()},
                            {"amount", n(a->amount)},
                            {"delegate", key_or_null(a->delegate)},
                            {"state", a->state},
                            {"is_native", a->is_native ? json(n(*a->is_native)) : json(nullptr)},
                            {"delegated_amount", n(a->delegated_amount)},
                            {"close_authority", key_or_null(a->close_authority)}};
  }
  if (auto m = tx::read_mint(owner, data)) {
    out["mint"] = {{"mint_authority", raw_key_or_null(m->mint_authority)},
                   {"supply", n(m->supply)},
                   {"decimals", m->decimals},
                   {"freeze_authority", raw_key_or_null(m->freeze_authority)}};
  }
  if (auto st = tx::read_stake(owner, data)) {
    // "delegation" starts as null and is replaced below when there is one, so the key is present
    // either way. The lockup timestamp bypasses n, which takes an unsigned value and would print a
    // negative time such as -1 as 18446744073709551615.
    json stake = {{"rent_exempt_reserve", n(st->meta.rent_exempt_reserve)},
                  {"staker", st->meta.staker.text()},
                  {"withdrawer", st->meta.withdrawer.text()},
                  {"lockup",
                   {{"unix_timestamp", std::to_string(st->meta.lockup.unix_timestamp)},
                    {"epoch", n(st->meta.lockup.epoch)},
                    {"custodian", st->meta.lockup.custodian.text()}}},
                  {"delegation", nullptr}};
    if (const auto& d = st->delegation) {
      stake["delegation"] = {{"voter", d->voter.text()},
                             {"stake", n(d->stake)},
                             {"activation_epoch", n(d->activation_epoch)},
                             {"deactivation_epoch", n(d->deactivation_epoch)}};
    }
    out["stake"] = stake;
  }
  if (auto nonce = tx::read_nonce(owner, data)) {
    out["nonce"] = {{"version", nonce->version},
                    {"state", nonce->state},
                    {"authority", nonce->authority.text()},
                    {"blockhash", nonce->blockhash.text()},
                    {"lamports_per_signature", n(nonce->lamports_per_signature)}};
  }
  if (auto v = tx::read_vote(owner, data)) {
    out["vote"] = {{"version", v->version}, {"node", v->node.text()}, {"withdrawer", v->withdrawer.text()}};
  }
  if (auto l = tx::read_loader(owner, data)) {
    // The loader reading holds one of several alternatives and "kind" tells the test which. The
    // last branch uses std::get, which throws if the value is anything but LoaderProgramData, so a
    // newly added alternative needs its own branch before it.
    if (const auto* b = std::get_if<tx::LoaderBuffer>(&*l)) {
      out["loader"] = {{"kind", "buffer"}, {"authority", key_or_null(b->authority)}};
    } else if (const auto* p = std::get_if<tx::LoaderProgram>(&*l)) {
      out["loader"] = {{"kind", "program"}, {"program_data", p->program_data.text()}};
    } else {
      const auto& d = std::get<tx::LoaderProgramData>(*l);
      out["loader"] = {{"kind", "program_data"}, {"slot", n(d.slot)}, {"authority", key_or_null(d.upgrade_authority)}};
    }
  }
  if (auto t = tx::read_lookup_table(owner, data)) {
    json addresses = json::array();
    // The order is kept because messages refer to table entries by their position.
    for (std::size_t i = 0; i < t->size(); ++i) addresses.push_back(t->address(i).text());
    out["lookup_table"] = {{"deactivation_slot", n(t->deactivation_slot)},
                           {"last_extended_slot", n(t->last_extended_slot)},
                           {"last_extended_slot_start_index", t->last_extended_slot_start_index},
                           {"authority", key_or_null(t->authority)},
                           {"addresses", addresses}};
  }
  if (auto m = tx::read_token_metadata(owner, data)) {
    out["metadata"] = {{"update_authority", m->update_authority.text()}, {"mint", m->mint.text()}};
  }
  // out stays null until a reader adds its first key, so an account that matches nothing is turned
  // into an empty object here and the test can look up keys without a null check.
  return out.is_null() ? json::object() : out;
}

json run(const json& job) {
  const std::string op = s(job, "op");
  if (op == "ix") return ix_json(instruction(job.at("ix")));
  if (op == "message") {
    // The instructions are compiled into a message only, with no signatures around it; the
    // "unsigned" and "tx" ops take the same fields but return a whole transaction.
    return {{"message", codec::base64_encode(check(tx::compile_legacy_message(k(job, "fee_payer"), check(tx::parse_blockhash(s(job, "blockhash"))),
                                                                              instructions(job))))}};
  }
  if (op == "unsigned") {
    return {{"wire", codec::base64_encode(
                         check(tx::unsigned_legacy(k(job, "fee_payer"), check(tx::parse_blockhash(s(job, "blockhash"))), instructions(job))))}};
  }
  if (op == "tx") {
    auto signers = keypairs(job.at("signers"));
    // The builder is given the number of signers and asks for each signature by slot, and the
    // callback answers with the key at that index. The job must therefore list its signers in the
    // message's signer order, which starts with the fee payer.
    auto wire = check(tx::build_signed_legacy_with(
        k(job, "fee_payer"), check(tx::parse_blockhash(s(job, "blockhash"))), instructions(job), signers.size(),
        [&](std::size_t slot, std::span<const std::uint8_t> m) { return Result<tx::Signature>(signers[slot].sign(m)); }));
    return {{"wire", codec::base64_encode(wire)}};
  }
  if (op == "sign_wire") {
    // The single key is wrapped in an array so that keypairs can decode it under the same rules as
    // a list.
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
    // The seeds come as base64 because they are arbitrary bytes. The bump is returned beside the
    // address so that the test can compare both with its own derivation.
    auto pda = check(tx::find_program_address(seeds, check(tx::decode_pubkey(s(job, "program")))));
    return {{"address", tx::encode_pubkey(pda.address)}, {"bump", pda.bump}};
  }
  if (op == "ata") return {{"address", check(tx::associated_token_address(s(job, "owner"), s(job, "mint"), s(job, "program")))}};
  if (op == "mint_space") {
    auto set = extension_set(job.at("extensions"));
    std::vector<tx::MetadataPair> pairs;
    // Each extra metadata entry is a two-element array, name first: [["color", "blue"]] gives one
    // pair. A missing "additional" means no pairs.
    for (const auto& p : job.value("additional", json::array())) pairs.emplace_back(p.at(0), p.at(1));
    // Two sizes are needed because Token-2022 grows the mint account when metadata is written into
    // it. The account is created with the size of its extensions alone, but its rent has to cover
    // the size it has once the name, symbol, uri and extra pairs are stored.
    return {{"create", tx::token_2022_mint_create_space(set)},
            {"rent", tx::token_2022_mint_rent_space(set, s(job, "name"), s(job, "symbol"), s(job, "uri"), pairs)}};
  }
  if (op == "withheld") return {{"amount", std::to_string(tx::token_account_withheld(b64(job.at("data"))))}};
  if (op == "account") return account_readings(s(job, "owner"), b64(job.at("data")));
  if (op == "nonce_account") {
    // Unlike the nonce entry of the "account" op, this reader takes no owner and fails the job
    // when the data is no nonce account. It also returns lamports_per_signature as a number, not
    // as text.
    auto n = check(tx::NonceAccount::from_account_data(b64(job.at("data"))));
    return {{"version", n.version},
            {"state", n.state},
            {"authority", n.authority.text()},
            {"blockhash", n.blockhash.text()},
            {"lamports_per_signature", n.lamports_per_signature}};
  }
  throw JobError{"unknown op " + op};
}

}  // namespace

// The whole input is read and parsed before the first job runs, and the answers come out as one
// array in job order. Input that is not JSON ends the program with status 2, while a failed job
// still leaves status 0.
int main() { return tarn_tools::run_jobs(run); }
