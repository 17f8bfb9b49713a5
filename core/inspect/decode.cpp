// Decoding one instruction by its program's layout, and a compiled message
// with its lookup tables resolved (or placeholders where they cannot be).
#include "core/inspect/decode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/inspect/key_texts.hpp"
#include "core/model/bytes.hpp"
#include "core/model/format.hpp"
#include "core/net/rpc.hpp"
#include "core/model/text.hpp"
#include "core/inspect/review.hpp"
#include "core/model/shown_text.hpp"
#include "core/inspect/wire.hpp"

namespace tarn_core::decode {

namespace {

// Short System data reads as a tag no instruction has.
constexpr std::uint32_t kNoSystemTag = 255;
constexpr std::uint32_t kLastStakeTag = 17;

struct Name {
  tx::PublicKey id;
  std::string_view name;
};

constexpr std::array<Name, 9> kNames = {{
    {tx::ids::kSystemProgram, "System"},
    {tx::ids::kComputeBudgetProgram, "Compute Budget"},
    {tx::ids::kTokenProgram, "Token"},
    {tx::ids::kToken2022Program, "Token-2022"},
    {tx::ids::kAssociatedTokenProgram, "Associated Token"},
    {tx::ids::kMemoProgram, "Memo"},
    {tx::ids::kStakeProgram, "Stake"},
    {tx::ids::kVoteProgram, "Vote"},
    {tx::ids::kJupiterV6Program, "Jupiter"},
}};

// The texts of the keys being shown, with the stand-ins of accounts a lookup
// table could not give; set while an instruction is decoded on this thread.
thread_local txcheck::KeyTexts* t_texts = nullptr;

// Sets the texts for one decoding and puts back what was there.
class UsingTexts {
 public:
  explicit UsingTexts(txcheck::KeyTexts& texts) : before_(t_texts) { t_texts = &texts; }
  ~UsingTexts() { t_texts = before_; }
  UsingTexts(const UsingTexts&) = delete;
  UsingTexts& operator=(const UsingTexts&) = delete;

 private:
  txcheck::KeyTexts* before_;
};

const std::string& shown(const tx::PublicKey& key) { return t_texts->text(key); }

// Account k shortened, or nothing when the instruction has fewer accounts.
std::string s(const std::vector<tx::AccountMeta>& accounts, std::size_t k) {
  return k < accounts.size() ? t_texts->short_text(accounts[k].pubkey) : std::string();
}

std::string arrow(const std::vector<tx::AccountMeta>& a) { return s(a, 0) + " \u2192 " + s(a, 1); }

std::string with_lamports(const std::vector<tx::AccountMeta>& a, std::span<const std::uint8_t> data) {
  bytes::ByteReader r(data);
  const std::uint64_t lamports = r.skip(4) ? r.u64_le().value_or(0) : 0;
  return arrow(a) + "  (" + std::to_string(lamports) + " lamports)";
}

std::string raw_units(std::uint64_t amount) { return std::to_string(amount) + " raw units"; }

// What a token instruction moves: the amount (with the decimals a checked
// instruction carries) and where it goes. Data too short for an amount, and
// every other instruction, show the first account only.
std::string token_details(std::span<const std::uint8_t> data, const std::vector<tx::AccountMeta>& a) {
  auto amount = txcheck::u64_at(data, 1);
  if (data.empty() || !amount) return s(a, 0);
  const bool checked = data[0] == 12 || data[0] == 14 || data[0] == 15;
  const std::string shown = checked && data.size() > 9 ? format::format_ui_amount(*amount, data[9]) + " tokens"
                                                       : raw_units(*amount);
  switch (data[0]) {
    case 3:   // source, destination
    case 7:   // mint, destination
    case 14:  // mint, destination
      return arrow(a) + "  (" + shown + ")";
    case 12:  // source, mint, destination
      return s(a, 0) + " \u2192 " + s(a, 2) + "  (" + shown + " of mint " + s(a, 1) + ")";
    case 8: return s(a, 0) + "  (" + shown + ")";
    case 15: return s(a, 0) + "  (" + shown + " of mint " + s(a, 1) + ")";
    default: return s(a, 0);
  }
}

// A new account's funding: "{payer} → {new}  ({lamports} lamports, owner
// {owner})"; only the new account when the data is too short for lamports.
std::string new_account(const std::vector<tx::AccountMeta>& a, std::optional<std::uint64_t> lamports,
                        const std::optional<tx::PublicKey>& owner) {
  if (!lamports) return s(a, 1);
  std::string out = arrow(a) + "  (" + std::to_string(*lamports) + " lamports";
  if (owner) out += ", owner " + t_texts->short_base58(*owner);
  return out + ")";
}

std::string token_title(std::span<const std::uint8_t> data) {
  if (data.empty()) return "Token";
  switch (data[0]) {
    case 3: return "Transfer";
    case 4: return "Approve";
    case 5: return "Revoke";
    case 6: return "Set authority";
    case 7: return "Mint to";
    case 8: return "Burn";
    case 9: return "Close account";
    case 10: return "Freeze account";
    case 11: return "Thaw account";
    case 12: return "Transfer checked";
    case 13: return "Approve";
    case 14: return "Mint to checked";
    case 15: return "Burn checked";
    case 20: return "Initialize mint";
    case 26: return "Transfer fee";
    default: return "Token";
  }
}

std::pair<std::string, std::string> compute_budget(std::span<const std::uint8_t> data) {
  bytes::ByteReader r(data);
  auto kind = r.u8();
  if (kind == 2) return {"Compute unit limit", std::to_string(r.u32_le().value_or(0)) + " CU"};
  if (kind == 3) return {"Compute unit price", std::to_string(r.u64_le().value_or(0)) + " \u00b5-lamports/CU"};
  return {"Compute budget", ""};
}

std::string memo_text(std::span<const std::uint8_t> data) {
  std::string utf8;
  for (char32_t cp : anchor_idl::detail::code_points({reinterpret_cast<const char*>(data.data()), data.size()})) {
    anchor_idl::detail::append_utf8(utf8, cp);
  }
  return one_line(text::trim(utf8));
}

std::pair<std::string, std::string> system(std::span<const std::uint8_t> data,
                                           const std::vector<tx::AccountMeta>& a) {
  bytes::ByteReader r(data);
  const std::uint32_t tag = r.u32_le().value_or(kNoSystemTag);
  switch (tag) {
    case 0: return {"Create account", new_account(a, txcheck::u64_at(data, 4), txcheck::key_in(data, 20))};
    case 2: return {"Transfer SOL", with_lamports(a, data)};
    case 3: {
      // base, seed (u64 length and bytes), lamports, space, owner
      auto seed_len = txcheck::u64_at(data, 36);
      if (!seed_len || *seed_len > data.size()) return {"Create account (seed)", new_account(a, std::nullopt, std::nullopt)};
      const std::size_t at = 44 + static_cast<std::size_t>(*seed_len);
      return {"Create account (seed)", new_account(a, txcheck::u64_at(data, at), txcheck::key_in(data, at + 16))};
    }
    case 4: return {"Advance nonce", s(a, 0)};
    case 5: return {"Withdraw nonce", s(a, 0)};
    case 6: return {"Initialize nonce", s(a, 0)};
    case 7: return {"Authorize nonce", s(a, 0)};
    case 11: {
      // From an account derived from the base (account 1) to account 2.
      const std::uint64_t lamports = txcheck::u64_at(data, 4).value_or(0);
      return {"Transfer SOL (seed)", s(a, 0) + " \u2192 " + s(a, 2) + "  (" + std::to_string(lamports) + " lamports)"};
    }
    default: return {"System", "ix " + std::to_string(tag)};
  }
}

}  // namespace

nlohmann::json DecodedIx::to_json() const {
  return nlohmann::json{{"details", details}, {"program", program}, {"programId", program_id}, {"title", title}};
}

std::string program_name(const tx::PublicKey& program_id) {
  for (const Name& n : kNames) {
    if (n.id == program_id) return std::string(n.name);
  }
  return "Program";
}

std::string program_name(std::string_view program_id) {
  auto key = tx::PublicKey::parse(program_id);
  return key ? program_name(*key) : std::string("Program");
}

std::pair<std::string, std::string> decode_stake(std::span<const std::uint8_t> data,
                                                 const std::vector<tx::AccountMeta>& a) {
  if (t_texts == nullptr) {
    txcheck::KeyTexts texts;
    UsingTexts using_texts(texts);
    return decode_stake(data, a);
  }
  bytes::ByteReader r(data);
  auto tag = r.u32_le();
  if (!tag || *tag > kLastStakeTag) return {"Stake", s(a, 0)};
  switch (*tag) {
    case 0: return {"Initialize stake", s(a, 0)};
    case 1: return {"Authorize stake", s(a, 0)};
    case 2: return {"Delegate stake", s(a, 0) + " \u2192 validator " + s(a, 1)};
    case 3: return {"Split stake", arrow(a)};
    case 4: return {"Withdraw stake", with_lamports(a, data)};
    case 5: return {"Deactivate stake", s(a, 0)};
    case 6: return {"Set stake lockup", s(a, 0)};
    case 7: return {"Merge stake", arrow(a)};
    case 8: return {"Authorize stake (seed)", s(a, 0)};
    case 9: return {"Initialize stake (checked)", s(a, 0)};
    case 10: return {"Authorize stake (checked)", s(a, 0)};
    case 11: return {"Authorize stake (checked, seed)", s(a, 0)};
    case 12: return {"Set stake lockup (checked)", s(a, 0)};
    case 13: return {"Get minimum delegation", s(a, 0)};
    case 14: return {"Deactivate delinquent stake", s(a, 0)};
    case 15: return {"Redelegate stake", s(a, 0)};
    case 16: return {"Move stake", arrow(a)};
    default: return {"Move lamports", arrow(a)};
  }
}

DecodedIx decode_instruction(const tx::Instruction& ix) {
  txcheck::KeyTexts texts;
  return decode_instruction(ix, texts);
}

DecodedIx decode_instruction(const tx::Instruction& ix, txcheck::KeyTexts& texts) {
  UsingTexts using_texts(texts);
  DecodedIx out{program_name(ix.program_id), shown(ix.program_id), {}, {}};
  const tx::PublicKey& id = ix.program_id;
  const auto& a = ix.accounts;
  std::pair<std::string, std::string> td;
  if (id == tx::ids::kAssociatedTokenProgram) {
    td = {"Create token account", "owner " + s(a, 2)};
  } else if (id == tx::ids::kTokenProgram || id == tx::ids::kToken2022Program) {
    td = {token_title(ix.data), token_details(ix.data, a)};
  } else if (id == tx::ids::kComputeBudgetProgram) {
    td = compute_budget(ix.data);
  } else if (id == tx::ids::kMemoProgram) {
    td = {"Memo", memo_text(ix.data)};
  } else if (id == tx::ids::kStakeProgram) {
    td = decode_stake(ix.data, a);
  } else if (id == tx::ids::kSystemProgram) {
    td = system(ix.data, a);
  } else {
    td = {out.program, std::to_string(a.size()) + " accounts, " + std::to_string(ix.data.size()) + " bytes"};
  }
  out.title = std::move(td.first);
  out.details = std::move(td.second);
  return out;
}

Result<std::vector<DecodedIx>> decode_compiled_message(std::span<const std::uint8_t> bytes,
                                                       const rpc::AccountFetch& fetch) {
  auto parsed = txcheck::parse_message(bytes);
  if (!parsed) return Error::message(parsed.error());
  const txcheck::ParsedMessage& m = *parsed;

  std::vector<DecodedIx> out;
  txcheck::KeyTexts texts;
  // Moved only when it resolves: the placeholders below still read it otherwise.
  auto resolved = txcheck::resolve(std::move(*parsed), fetch);
  if (resolved) {
    for (const auto& ix : resolved->instructions) out.push_back(decode_instruction(ix, texts));
    return out;
  }
  // The error may carry a node's own words.
  out.push_back({"TARN", "", "Unresolved lookup table", one_line(resolved.error())});

  // The accounts as far as the message itself tells, with the loaded ones as
  // placeholders: stand-in keys, distinct from the message's own, shown by name.
  std::vector<txcheck::ResolvedAccount> accounts = txcheck::static_accounts(m);
  bytes::Pubkey stand_in{};
  stand_in.fill(0xFF);
  std::uint16_t next = 0;
  for (bool writable : {true, false}) {
    for (const auto& l : m.lookups) {
      for (std::uint8_t index : writable ? l.writable : l.readonly) {
        tx::PublicKey key;
        do {
          stand_in[0] = static_cast<std::uint8_t>(next >> 8);
          stand_in[1] = static_cast<std::uint8_t>(next & 0xFF);
          ++next;
          key = tx::PublicKey(stand_in);
        } while (std::find(m.account_keys.begin(), m.account_keys.end(), key) != m.account_keys.end());
        texts.set(key, "<unresolved: lookup table " + txcheck::short_address(l.table.text()) + " entry " +
                           std::to_string(index) + ">");
        accounts.push_back({key, false, writable, std::nullopt});
      }
    }
  }
  // The parser checked every index against this very list.
  auto ixs = txcheck::instructions_over(m, accounts);
  if (ixs) {
    for (const auto& ix : *ixs) out.push_back(decode_instruction(ix, texts));
  }
  return out;
}

Result<std::vector<DecodedIx>> decode_compiled_message_with(std::span<const std::uint8_t> message,
                                                            const rpc::Rpc& client) {
  return decode_compiled_message(message, client.account_fetch());
}

std::vector<std::string> summary_lines(const std::vector<DecodedIx>& ixs) {
  std::vector<std::string> out;
  out.reserve(ixs.size());
  for (const auto& d : ixs) {
    std::string line = d.program + " \u00b7 " + d.title;
    if (!d.details.empty()) line += " \u2014 " + d.details;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace tarn_core::decode
