// Decoding one instruction from its typed parse, and a compiled message
// with its lookup tables resolved (or placeholders where they cannot be).
#include "core/inspect/decode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <variant>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/inspect/instructions/instructions.hpp"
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
// Token-2022's transfer-fee extension.
constexpr std::uint32_t kTransferFeeTag = 26;

// Pairs a program's key with its display name. The view points at a string literal, so nothing has
// to be freed or kept alive.
struct Name {
  tx::PublicKey id;
  std::string_view name;
};

// The size is written out, so adding a row means raising the 9 as well. A program not listed here
// is shown as "Program".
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
  // Keeps only a pointer, so the texts must outlive this object. Declare them first in the same
  // scope and they are destroyed last.
  explicit UsingTexts(txcheck::KeyTexts& texts) : before_(t_texts) { t_texts = &texts; }
  // Runs on an early return or an exception too, so t_texts is not left pointing at texts that are
  // gone.
  ~UsingTexts() { t_texts = before_; }
  // A copy would put the old pointer back a second time, possibly in the middle of another
  // decoding.
  UsingTexts(const UsingTexts&) = delete;
  UsingTexts& operator=(const UsingTexts&) = delete;

 private:
  // Null at the outermost level. In a nested decoding it is the outer texts, which become current
  // again afterwards.
  txcheck::KeyTexts* before_;
};

// Needs a live UsingTexts on this thread, because t_texts is used without a null test. The same
// holds for brief and new_account, and so for nearly every visitor below.
const std::string& shown(const tx::PublicKey& key) { return t_texts->text(key); }

using instructions::Key;
using instructions::Program;
namespace parsed = instructions;
using Shown = std::pair<std::string, std::string>;

// A key shortened, or nothing when the instruction does not name it.
std::string brief(const Key& key) { return key ? t_texts->short_text(*key) : std::string(); }

// A key the instruction does not name leaves its side of the arrow blank; the arrow itself stays.
std::string arrow(const Key& from, const Key& to) { return brief(from) + " \u2192 " + brief(to); }

// Begins with two spaces because it is appended directly to an arrow text. An absent amount prints
// as 0.
std::string lamports_text(const parsed::Amount& lamports) {
  return "  (" + std::to_string(lamports.value_or(0)) + " lamports)";
}

std::string raw_units(std::uint64_t amount) { return std::to_string(amount) + " raw units"; }

// A token amount as the instruction gives it: in tokens when it carries the
// mint's decimals, else in raw units.
std::string token_amount(std::uint64_t amount, const parsed::Decimals& decimals) {
  // The test is for presence, not for a nonzero value: a mint with 0 decimals is still shown in
  // tokens. Without decimals, an amount of 1500000 reads "1500000 raw units".
  return decimals ? format::format_ui_amount(amount, *decimals) + " tokens" : raw_units(amount);
}

// A new account's funding: "{payer} → {new}  ({lamports} lamports, owner
// {owner})"; only the new account when the data is too short for lamports.
std::string new_account(const Key& from, const Key& to, const parsed::Amount& lamports, const Key& owner) {
  // An amount that is present but 0 passes this test and is printed.
  if (!lamports) return brief(to);
  std::string out = arrow(from, to) + "  (" + std::to_string(*lamports) + " lamports";
  if (owner) out += ", owner " + t_texts->short_base58(*owner);
  return out + ")";
}

// Whoever built the transaction chose these bytes freely. They are decoded to code points and
// encoded again before trimming, and one_line comes last so that the memo fits the single line its
// details get.
std::string memo_text(std::string_view given) {
  std::string utf8;
  for (char32_t cp : anchor_idl::detail::code_points(given)) {
    anchor_idl::detail::append_utf8(utf8, cp);
  }
  return one_line(text::trim(utf8));
}

// Title and details of each typed instruction. Instructions the sheet has no
// words of its own for show their program's plain line.
struct Show {
  // The span and the program name below are borrowed from the caller, so a Show must not outlive
  // the visit it is built for.
  std::span<const tx::AccountMeta> accounts;
  std::size_t data_size;
  const std::string& program;

  // Stands in for instructions whose typed form offers no better key to name; a missing key gives
  // empty details.
  std::string first() const { return brief(parsed::account_at(accounts, 0)); }
  // Shows the bare instruction number, for example "ix 8" for tag 8.
  static Shown untitled_system(std::uint32_t tag) { return {"System", "ix " + std::to_string(tag)}; }

  // System.
  Shown operator()(const parsed::system::CreateAccount& c) const {
    // With all parts present the details read like "A → B  (5000 lamports, owner C)", where A, B
    // and C are shortened keys.
    return {"Create account", new_account(c.from, c.to, c.lamports, c.owner)};
  }
  Shown operator()(const parsed::system::Transfer& t) const {
    return {"Transfer SOL", arrow(t.from, t.to) + lamports_text(t.lamports)};
  }
  Shown operator()(const parsed::system::CreateAccountWithSeed& c) const {
    return {"Create account (seed)", new_account(c.from, c.to, c.lamports, c.owner)};
  }
  Shown operator()(const parsed::system::AdvanceNonce& n) const { return {"Advance nonce", brief(n.nonce)}; }
  Shown operator()(const parsed::system::WithdrawNonce& n) const { return {"Withdraw nonce", brief(n.nonce)}; }
  Shown operator()(const parsed::system::InitializeNonce& n) const { return {"Initialize nonce", brief(n.nonce)}; }
  Shown operator()(const parsed::system::AuthorizeNonce& n) const { return {"Authorize nonce", brief(n.nonce)}; }
  Shown operator()(const parsed::system::TransferWithSeed& t) const {
    return {"Transfer SOL (seed)", arrow(t.from, t.to) + lamports_text(t.lamports)};
  }
  // The number comes from the type's own kTag, so these read the same as an untyped System
  // instruction carrying that tag.
  Shown operator()(const parsed::system::Assign&) const { return untitled_system(parsed::system::Assign::kTag); }
  Shown operator()(const parsed::system::Allocate&) const { return untitled_system(parsed::system::Allocate::kTag); }
  Shown operator()(const parsed::system::AllocateWithSeed&) const {
    return untitled_system(parsed::system::AllocateWithSeed::kTag);
  }
  Shown operator()(const parsed::system::AssignWithSeed&) const {
    return untitled_system(parsed::system::AssignWithSeed::kTag);
  }
  Shown operator()(const parsed::system::UpgradeNonce&) const {
    return untitled_system(parsed::system::UpgradeNonce::kTag);
  }

  // Compute Budget and Memo.
  Shown operator()(const parsed::compute_budget::SetComputeUnitLimit& l) const {
    return {"Compute unit limit", std::to_string(l.units.value_or(0)) + " CU"};
  }
  Shown operator()(const parsed::compute_budget::SetComputeUnitPrice& p) const {
    // The price is in millionths of a lamport per compute unit: 1000000 here means one lamport for
    // each unit.
    return {"Compute unit price", std::to_string(p.micro_lamports.value_or(0)) + " \u00b5-lamports/CU"};
  }
  Shown operator()(const parsed::memo::Memo& m) const { return {"Memo", memo_text(m.text)}; }

  // Token and Token-2022: what moves, and where; the first account only
  // when the data is too short for an amount.
  Shown operator()(const parsed::token::Transfer& t) const {
    // Tests whether the amount was there at all, so a transfer of 0 still shows both accounts and
    // "0 raw units". The plain form carries no decimals, which is why it cannot be shown in
    // tokens.
    if (!t.amount) return {"Transfer", brief(t.source)};
    return {"Transfer", arrow(t.source, t.destination) + "  (" + raw_units(*t.amount) + ")"};
  }
  Shown operator()(const parsed::token::TransferChecked& t) const {
    if (!t.amount) return {"Transfer checked", brief(t.source)};
    // The checked form names its mint, so the line can say which token moves as well as how much.
    return {"Transfer checked", arrow(t.source, t.destination) + "  (" + token_amount(*t.amount, t.decimals) +
                                    " of mint " + brief(t.mint) + ")"};
  }
  Shown operator()(const parsed::token::MintTo& m) const {
    if (!m.amount) return {"Mint to", brief(m.mint)};
    return {"Mint to", arrow(m.mint, m.destination) + "  (" + raw_units(*m.amount) + ")"};
  }
  Shown operator()(const parsed::token::MintToChecked& m) const {
    if (!m.amount) return {"Mint to checked", brief(m.mint)};
    // The mint already stands left of the arrow, so the amount does not repeat it as the checked
    // transfer and burn do.
    return {"Mint to checked", arrow(m.mint, m.destination) + "  (" + token_amount(*m.amount, m.decimals) + ")"};
  }
  Shown operator()(const parsed::token::Burn& b) const {
    if (!b.amount) return {"Burn", brief(b.account)};
    return {"Burn", brief(b.account) + "  (" + raw_units(*b.amount) + ")"};
  }
  Shown operator()(const parsed::token::BurnChecked& b) const {
    if (!b.amount) return {"Burn checked", brief(b.account)};
    // A burn has no destination, so there is one account and no arrow.
    return {"Burn checked",
            brief(b.account) + "  (" + token_amount(*b.amount, b.decimals) + " of mint " + brief(b.mint) + ")"};
  }
  Shown operator()(const parsed::token::Approve& a) const { return {"Approve", brief(a.source)}; }
  Shown operator()(const parsed::token::ApproveChecked& a) const { return {"Approve", brief(a.source)}; }
  Shown operator()(const parsed::token::Revoke& r) const { return {"Revoke", brief(r.source)}; }
  Shown operator()(const parsed::token::SetAuthority& s) const { return {"Set authority", brief(s.account)}; }
  Shown operator()(const parsed::token::CloseAccount& c) const { return {"Close account", brief(c.account)}; }
  Shown operator()(const parsed::token::FreezeAccount& f) const { return {"Freeze account", brief(f.account)}; }
  Shown operator()(const parsed::token::ThawAccount& t) const { return {"Thaw account", brief(t.account)}; }
  Shown operator()(const parsed::token::InitializeMint2& m) const { return {"Initialize mint", brief(m.mint)}; }
  // This and the next four types use the title and details that the Token case of Other gives, so
  // a typed and an untyped instruction look alike on the sheet.
  Shown operator()(const parsed::token::InitializeMint&) const { return {"Token", first()}; }
  Shown operator()(const parsed::token::InitializeAccount&) const { return {"Token", first()}; }
  Shown operator()(const parsed::token::InitializeAccount2&) const { return {"Token", first()}; }
  Shown operator()(const parsed::token::InitializeAccount3&) const { return {"Token", first()}; }
  Shown operator()(const parsed::token::SyncNative&) const { return {"Token", first()}; }
  // The three transfer-fee types match what Other shows for kTransferFeeTag. A new wording has to
  // be changed in both places.
  Shown operator()(const parsed::token::TransferCheckedWithFee&) const { return {"Transfer fee", first()}; }
  Shown operator()(const parsed::token::WithdrawWithheldTokensFromMint&) const { return {"Transfer fee", first()}; }
  Shown operator()(const parsed::token::WithdrawWithheldTokensFromAccounts&) const {
    return {"Transfer fee", first()};
  }

  Shown operator()(const parsed::associated_token::Create& c) const {
    // Names the wallet the token account is for, not the address of the new account.
    return {"Create token account", "owner " + brief(c.owner)};
  }

  // Stake.
  Shown operator()(const parsed::stake::Initialize& s) const { return {"Initialize stake", brief(s.stake)}; }
  Shown operator()(const parsed::stake::Authorize& s) const { return {"Authorize stake", brief(s.stake)}; }
  Shown operator()(const parsed::stake::DelegateStake& s) const {
    // The right side is the vote account, which is how a validator is identified in a delegation.
    return {"Delegate stake", brief(s.stake) + " \u2192 validator " + brief(s.vote)};
  }
  Shown operator()(const parsed::stake::Split& s) const { return {"Split stake", arrow(s.stake, s.to)}; }
  Shown operator()(const parsed::stake::Withdraw& s) const {
    return {"Withdraw stake", arrow(s.stake, s.to) + lamports_text(s.lamports)};
  }
  Shown operator()(const parsed::stake::Deactivate& s) const { return {"Deactivate stake", brief(s.stake)}; }
  Shown operator()(const parsed::stake::SetLockup& s) const { return {"Set stake lockup", brief(s.stake)}; }
  Shown operator()(const parsed::stake::Merge& s) const { return {"Merge stake", arrow(s.to, s.from)}; }
  Shown operator()(const parsed::stake::AuthorizeWithSeed& s) const {
    return {"Authorize stake (seed)", brief(s.stake)};
  }
  Shown operator()(const parsed::stake::InitializeChecked& s) const {
    return {"Initialize stake (checked)", brief(s.stake)};
  }
  Shown operator()(const parsed::stake::AuthorizeChecked& s) const {
    return {"Authorize stake (checked)", brief(s.stake)};
  }
  Shown operator()(const parsed::stake::AuthorizeCheckedWithSeed& s) const {
    return {"Authorize stake (checked, seed)", brief(s.stake)};
  }
  Shown operator()(const parsed::stake::SetLockupChecked& s) const {
    return {"Set stake lockup (checked)", brief(s.stake)};
  }
  Shown operator()(const parsed::stake::GetMinimumDelegation&) const { return {"Get minimum delegation", first()}; }
  Shown operator()(const parsed::stake::DeactivateDelinquent& s) const {
    return {"Deactivate delinquent stake", brief(s.stake)};
  }
  Shown operator()(const parsed::stake::Redelegate& s) const { return {"Redelegate stake", brief(s.stake)}; }
  Shown operator()(const parsed::stake::MoveStake& s) const { return {"Move stake", arrow(s.from, s.to)}; }
  Shown operator()(const parsed::stake::MoveLamports& s) const { return {"Move lamports", arrow(s.from, s.to)}; }

  // The rest of the parsed programs, by program.
  Shown operator()(const parsed::Other& o) const {
    // Reached for instructions that were recognised by program but have no typed form of their
    // own.
    switch (o.program) {
      // Without a readable tag this shows "ix 255", which no real System instruction would give.
      case Program::System: return untitled_system(o.tag.value_or(kNoSystemTag));
      case Program::ComputeBudget: return {"Compute budget", ""};
      // Comparing an empty optional with a number is false, so data too short for a tag falls to
      // the "Token" title.
      case Program::Token: return {o.tag == kTransferFeeTag ? "Transfer fee" : "Token", first()};
      // Account 2 of the associated token program's create instruction is the wallet, the same key
      // the typed Create shows as its owner.
      case Program::AssociatedToken: return {"Create token account", "owner " + brief(parsed::account_at(accounts, 2))};
      case Program::Stake: return {"Stake", first()};
      default: return plain();
    }
  }
  // The loader, lookup tables and precompiles have no words here.
  template <class Instruction>
  Shown operator()(const Instruction&) const {
    // Overload resolution prefers the exact non-template overloads above, so this takes only the
    // types without one. A newly added instruction type therefore compiles without any change here
    // and shows the plain line until it gets its own overload.
    return plain();
  }
  Shown plain() const {
    // Uses the program's name as the title and sizes as details, for example "3 accounts, 16
    // bytes". It reads no keys, so it works for any instruction.
    return {program, std::to_string(accounts.size()) + " accounts, " + std::to_string(data_size) + " bytes"};
  }
};

Shown show(const parsed::Typed& typed, std::span<const tx::AccountMeta> accounts, std::size_t data_size,
           const std::string& program) {
  // The visitor is a temporary that lives until the visit returns. The titles and details it makes
  // are strings of their own, so nothing borrowed escapes.
  return std::visit(Show{accounts, data_size, program}, typed);
}

}  // namespace

// The library's default object type sorts its keys, so the output order does not depend on the
// order written here.
nlohmann::json DecodedIx::to_json() const {
  return nlohmann::json{{"details", details}, {"program", program}, {"programId", program_id}, {"title", title}};
}

std::string program_name(const tx::PublicKey& program_id) {
  for (const Name& n : kNames) {
    if (n.id == program_id) return std::string(n.name);
  }
  return "Program";
}

// Text that is not a valid key gets the same "Program" as a valid key that is not in the table.
std::string program_name(std::string_view program_id) {
  auto key = tx::PublicKey::parse(program_id);
  return key ? program_name(*key) : std::string("Program");
}

std::pair<std::string, std::string> decode_stake(std::span<const std::uint8_t> data,
                                                 std::span<const tx::AccountMeta> a) {
  // Callable on its own as well as during a decoding. With no texts set it installs temporary ones
  // and calls itself once; the second call finds t_texts set and goes on. The guard is declared
  // after the texts, so it restores the old pointer before they are destroyed.
  if (t_texts == nullptr) {
    txcheck::KeyTexts texts;
    UsingTexts using_texts(texts);
    return decode_stake(data, a);
  }
  // Show stores the program name by reference, so the name is given an object that outlasts the
  // call.
  static const std::string kStake = "Stake";
  return show(instructions::parse_stake(data, a), a, data.size(), kStake);
}

// Starts with empty texts, so no lookup-table placeholders are known here. A caller that has named
// some must use an overload taking its KeyTexts.
DecodedIx decode_instruction(const tx::Instruction& ix) {
  txcheck::KeyTexts texts;
  return decode_instruction(ix, texts);
}

DecodedIx decode_instruction(const tx::Instruction& ix, txcheck::KeyTexts& texts) {
  return decode_instruction(ix, instructions::parse(ix), texts);
}

// The other overloads end here. Passing the typed parse in lets a caller that already has it avoid
// parsing the instruction twice.
DecodedIx decode_instruction(const tx::Instruction& ix, const instructions::Typed& typed, txcheck::KeyTexts& texts) {
  // Has to come before the next line, which already reads t_texts through shown.
  UsingTexts using_texts(texts);
  DecodedIx out{program_name(ix.program_id), shown(ix.program_id), {}, {}};
  const std::span<const tx::AccountMeta> accounts(ix.accounts.data(), ix.accounts.size());
  // out.program is filled by now, because the plain line borrows it as its title.
  auto [title, details] = show(typed, accounts, ix.data.size(), out.program);
  out.title = std::move(title);
  out.details = std::move(details);
  return out;
}

// Fails only when the message itself cannot be parsed. When lookup tables cannot be resolved it
// still succeeds, with a first row that tells why and then the instructions shown with
// placeholders.
Result<std::vector<DecodedIx>> decode_compiled_message(std::span<const std::uint8_t> bytes,
                                                       const rpc::AccountFetch& fetch) {
  auto parsed = txcheck::parse_message(bytes);
  if (!parsed) return Error::message(parsed.error());
  // Refers into parsed rather than copying it. After a successful resolve its contents have been
  // moved away, so m must not be read on that path.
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
  // Loaded accounts are numbered with the writable entries of all tables first, then the read-only
  // ones. With 5 keys in the message, table A giving writable 7 and read-only 2, and table B
  // writable 4, index 5 is A's entry 7, index 6 is B's entry 4 and index 7 is A's entry 2. Looping
  // table by table instead would put the wrong placeholders on instructions.
  for (bool writable : {true, false}) {
    for (const auto& l : m.lookups) {
      for (std::uint8_t index : writable ? l.writable : l.readonly) {
        tx::PublicKey key;
        do {
          // Writes the counter high byte first: 258 becomes the bytes 1 and 2. It advances on each
          // try, so a candidate equal to one of the message's own keys is skipped. Without that
          // check, the text set below would label a real account as unresolved.
          stand_in[0] = static_cast<std::uint8_t>(next >> 8);
          stand_in[1] = static_cast<std::uint8_t>(next & 0xFF);
          ++next;
          key = tx::PublicKey(stand_in);
        } while (std::find(m.account_keys.begin(), m.account_keys.end(), key) != m.account_keys.end());
        texts.set(key, "<unresolved: lookup table " + txcheck::short_address(l.table.text()) + " entry " +
                           std::to_string(index) + ">");
        // Appended in the same order as the numbering, after the message's own accounts, since
        // instructions refer to accounts by position in this list.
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

// Gives one line per row in the same order, such as "System · Transfer SOL — A → B  (5000
// lamports)". It adds no numbering of its own.
std::vector<std::string> summary_lines(const std::vector<DecodedIx>& ixs) {
  std::vector<std::string> out;
  out.reserve(ixs.size());
  for (const auto& d : ixs) {
    std::string line = d.program + " \u00b7 " + d.title;
    // The dash is added only with details, so a row without them ends at its title, as in "Compute
    // Budget · Compute budget".
    if (!d.details.empty()) line += " \u2014 " + d.details;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace tarn_core::decode
