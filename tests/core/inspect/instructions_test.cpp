// The one parse of each program's instructions, against bytes written out by
// hand from the programs' published layouts: exact values, data that ends
// early (what is there is kept, nothing after the end is read), and tags the
// parsers do not know.
#include "core/inspect/instructions/instructions.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/inspect/wire.hpp"
#include "core/tx/tx.hpp"

namespace {

using namespace tarn_core;
using namespace tarn_core::instructions;
using bytes::Bytes;

// Distinct keys: account k of every case is K(k), and keys in the data are
// K(20) and up, so that a field read from the wrong place shows.
tx::PublicKey K(std::uint8_t n) {
  // K(3) is 0xA0 followed by 31 bytes of 3.
  bytes::Pubkey raw{};
  raw.fill(n);
  // The different first byte marks where a key starts. With 32 equal bytes, a read that began one
  // byte late inside the key could still look almost right; now the first byte is wrong as well.
  raw[0] = 0xA0;
  return tx::PublicKey(raw);
}
// The largest account count in the cases is 8, so account keys end at K(7) and cannot equal these
// two.
const tx::PublicKey kNamed = K(20);
const tx::PublicKey kOwner = K(21);

// Writes the low byte first: le(258, 4) gives 2, 1, 0, 0. The size must be at most 8, since
// shifting a 64-bit value by 64 or more is undefined.
Bytes le(std::uint64_t value, std::size_t size) {
  Bytes out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}
Bytes u32(std::uint32_t v) { return le(v, 4); }
Bytes u64(std::uint64_t v) { return le(v, 8); }
Bytes key(const tx::PublicKey& k) { return Bytes(k.data(), k.data() + tx::PublicKey::kSize); }
// Adds no length. A seed needs its u64 length written before it by the case, which lets a case
// declare a length that does not match the text.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Inside the call a braced part such as {2} is a list of byte values, here one byte of 2.
// Parentheses mean count and value, so Bytes(31, 1) is 31 bytes of 1.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The expected value fixes both the kind of instruction, by which type the variant holds, and each
// of its fields. A field the data or the accounts do not supply is std::nullopt, which is distinct
// from zero or an empty string.
struct Case {
  const char* name;
  tx::PublicKey program;
  Bytes data;
  std::size_t accounts;
  Typed expected;
};

// Account i gets K(i), so K(4) in an expected value means the fifth account of the instruction.
tx::Instruction make(const Case& c) {
  tx::Instruction ix{c.program, {}, c.data};
  for (std::size_t i = 0; i < c.accounts; ++i) ix.accounts.push_back(tx::writable(K(static_cast<std::uint8_t>(i))));
  return ix;
}

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  const tx::Instruction ix = make(c);
  const Typed typed = parse(ix);
  // Equality of the variants covers the index too; comparing it first shows separately whether the
  // wrong kind was chosen or only a field differs.
  EXPECT_EQ(typed.index(), c.expected.index());
  EXPECT_EQ(typed, c.expected);
  // The program can be found from the parsed value or from the program id, and both ways must
  // agree, also for Other.
  EXPECT_EQ(program_of(typed), program_of(ix.program_id));
}

// All eight bytes are 0xFF, so a parser that went through a signed or narrower type would not
// return it unchanged.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
const tx::PublicKey kLookupTable = tx::PublicKey::known(txcheck::kLookupTableProgram);

TEST(Instructions, System) {
  const auto& S = tx::ids::kSystemProgram;
  // Tags here are four bytes, and fields are read in order: once one is cut, it and those after it
  // are missing. Create account needs 4 + 8 + 8 + 32 = 52 bytes; the row without an owner has 51,
  // so lamports and space stay and the owner is dropped. A seed that declares 1000 bytes with 3
  // left loses the seed and all that follows, while a declared length of 0 is a present, empty
  // seed. A lone amount byte of 1 gives no amount, not 1.
  const Case cases[] = {
      {"transfer", S, cat({u32(2), u64(1'000'000)}), 2, system::Transfer{K(0), K(1), 1'000'000}},
      {"transfer cut inside its amount, one account", S, {2, 0, 0, 0, 1}, 1,
       system::Transfer{K(0), std::nullopt, std::nullopt}},
      {"create account", S, cat({u32(0), u64(2'039'280), u64(165), key(kOwner)}), 2,
       system::CreateAccount{K(0), K(1), 2'039'280, 165, kOwner}},
      {"create account without its owner", S, cat({u32(0), u64(5), u64(6), Bytes(31, 1)}), 2,
       system::CreateAccount{K(0), K(1), 5, 6, std::nullopt}},
      {"create account with seed", S,
       cat({u32(3), key(kNamed), u64(4), text("seed"), u64(5000), u64(80), key(kOwner)}), 3,
       system::CreateAccountWithSeed{K(0), K(1), kNamed, "seed", 5000, 80, kOwner}},
      {"create account with an empty seed and no owner", S, cat({u32(3), key(kNamed), u64(0), u64(7), u64(8)}), 2,
       system::CreateAccountWithSeed{K(0), K(1), kNamed, "", 7, 8, std::nullopt}},
      {"create account with a seed longer than the data", S, cat({u32(3), key(kNamed), u64(1000), text("abc")}), 2,
       system::CreateAccountWithSeed{K(0), K(1), kNamed, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"create account with seed cut inside its base", S, cat({u32(3), Bytes(31, 9)}), 2,
       system::CreateAccountWithSeed{K(0), K(1), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt}},
      {"assign", S, cat({u32(1), key(kOwner)}), 1, system::Assign{K(0), kOwner}},
      {"advance nonce: nonce, blockhashes, authority", S, u32(4), 3, system::AdvanceNonce{K(0), K(2)}},
      {"withdraw nonce: the authority is the fifth account", S, cat({u32(5), u64(42)}), 5,
       system::WithdrawNonce{K(0), K(1), K(4), 42}},
      {"initialize nonce names its authority in the data", S, cat({u32(6), key(kNamed)}), 3,
       system::InitializeNonce{K(0), kNamed}},
      {"authorize nonce", S, cat({u32(7), key(kNamed)}), 2, system::AuthorizeNonce{K(0), K(1), kNamed}},
      {"allocate", S, cat({u32(8), u64(200)}), 1, system::Allocate{K(0), 200}},
      {"allocate with seed", S, u32(9), 2, system::AllocateWithSeed{K(0), K(1)}},
      {"assign with seed", S, u32(10), 2, system::AssignWithSeed{K(0), K(1)}},
      {"transfer with seed: from, base, to", S, cat({u32(11), u64(9)}), 3,
       system::TransferWithSeed{K(0), K(1), K(2), 9}},
      {"upgrade nonce", S, u32(12), 1, system::UpgradeNonce{K(0)}},
      {"a tag the program does not have", S, u32(13), 2, Other{Program::System, 13}},
      {"data too short for a tag", S, {2, 0, 0}, 2, Other{Program::System, std::nullopt}},
  };
  for (const auto& c : cases) check(c);
}

// Compute budget tags take one byte and memos have no tag at all, so empty data is an unknown
// instruction for the first and a valid empty memo for the second.
TEST(Instructions, ComputeBudgetAndMemo) {
  const auto& C = tx::ids::kComputeBudgetProgram;
  const auto& M = tx::ids::kMemoProgram;
  // {3, 1, 2, 3} has three of the eight price bytes, so the price is missing here; the decoder
  // prints that same data as 0. The memo keeps its 0xFF byte, as the parser does not repair text:
  // replacing broken UTF-8 happens only when it is shown.
  const Case cases[] = {
      {"unit limit", C, cat({{2}, u32(200'000)}), 0, compute_budget::SetComputeUnitLimit{200'000}},
      {"unit price", C, cat({{3}, u64(kAll)}), 0, compute_budget::SetComputeUnitPrice{kAll}},
      {"unit price cut short", C, {3, 1, 2, 3}, 0, compute_budget::SetComputeUnitPrice{std::nullopt}},
      {"heap frame", C, cat({{1}, u32(65'536)}), 0, Other{Program::ComputeBudget, 1}},
      {"no data", C, {}, 0, Other{Program::ComputeBudget, std::nullopt}},
      {"memo bytes as given", M, {'h', 'i', 0xFF}, 1, memo::Memo{"hi\xFF"}},
      {"empty memo", M, {}, 0, memo::Memo{""}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Instructions, Token) {
  const auto& T = tx::ids::kTokenProgram;
  // Both token programs share one parser and both are reported as Program::Token.
  const auto& T22 = tx::ids::kToken2022Program;
  // For {12, 9} the 9 must not be taken for decimals, because the amount before it is incomplete.
  // In set authority the bytes after the tag are the type, an option and a key. Only option 0 sets
  // the flag for "none"; an absent option, an option of 7 or a short key leaves it false with no
  // key, so damaged data is not mistaken for removing the authority. Tag 26 needs a second byte:
  // 1, 2 and 3 are parsed, while 5 or nothing gives Other with tag 26.
  const Case cases[] = {
      {"transfer", T, cat({{3}, u64(5000)}), 3, token::Transfer{K(0), K(1), K(2), 5000}},
      {"transfer without its amount", T, {3}, 3, token::Transfer{K(0), K(1), K(2), std::nullopt}},
      {"transfer checked", T22, cat({{12}, u64(1'500'000), {6}}), 4,
       token::TransferChecked{K(0), K(1), K(2), K(3), 1'500'000, 6}},
      {"transfer checked without decimals", T, cat({{12}, u64(7)}), 4,
       token::TransferChecked{K(0), K(1), K(2), K(3), 7, std::nullopt}},
      {"transfer checked cut inside its amount takes no decimals", T, {12, 9}, 4,
       token::TransferChecked{K(0), K(1), K(2), K(3), std::nullopt, std::nullopt}},
      {"approve", T, cat({{4}, u64(kAll)}), 3, token::Approve{K(0), K(1), K(2), kAll}},
      {"approve checked", T, cat({{13}, u64(10), {2}}), 4, token::ApproveChecked{K(0), K(1), K(2), K(3), 10, 2}},
      {"revoke", T, {5}, 2, token::Revoke{K(0), K(1)}},
      {"set authority to a key", T, cat({{6, 2, 1}, key(kNamed)}), 2,
       token::SetAuthority{K(0), K(1), 2, false, kNamed}},
      {"set authority to none", T, {6, 0, 0}, 2, token::SetAuthority{K(0), K(1), 0, true, std::nullopt}},
      {"set authority without its option", T, {6, 1}, 2, token::SetAuthority{K(0), K(1), 1, false, std::nullopt}},
      {"set authority with an option that is neither", T, cat({{6, 3, 7}, key(kNamed)}), 2,
       token::SetAuthority{K(0), K(1), 3, false, std::nullopt}},
      {"set authority with a key cut short", T, {6, 4, 1, 1, 2}, 2,
       token::SetAuthority{K(0), K(1), 4, false, std::nullopt}},
      {"set authority without a type", T, {6}, 2,
       token::SetAuthority{K(0), K(1), std::nullopt, false, std::nullopt}},
      {"mint to", T, cat({{7}, u64(1)}), 3, token::MintTo{K(0), K(1), K(2), 1}},
      {"mint to checked", T, cat({{14}, u64(2), {9}}), 3, token::MintToChecked{K(0), K(1), K(2), 2, 9}},
      {"burn", T, cat({{8}, u64(3)}), 3, token::Burn{K(0), K(1), K(2), 3}},
      {"burn checked", T22, cat({{15}, u64(10), {9}}), 3, token::BurnChecked{K(0), K(1), K(2), 10, 9}},
      {"close account", T, {9}, 3, token::CloseAccount{K(0), K(1), K(2)}},
      {"close account with two accounts", T, {9}, 2, token::CloseAccount{K(0), K(1), std::nullopt}},
      {"freeze", T, {10}, 3, token::FreezeAccount{K(0), K(1), K(2)}},
      {"thaw", T, {11}, 3, token::ThawAccount{K(0), K(1), K(2)}},
      {"initialize mint: decimals and authority in the data", T, cat({{0, 6}, key(kNamed), {0}}), 2,
       token::InitializeMint{K(0), 6, kNamed}},
      {"initialize mint 2", T22, cat({{20, 9}, key(kNamed), {1}, key(kOwner)}), 1,
       token::InitializeMint2{{K(0), 9, kNamed}}},
      {"initialize account: the owner among the accounts", T, {1}, 4, token::InitializeAccount{K(0), K(1), K(2)}},
      {"initialize account 2: the owner in the data", T, cat({{16}, key(kOwner)}), 3,
       token::InitializeAccount2{K(0), K(1), kOwner}},
      {"initialize account 3", T, cat({{18}, key(kOwner)}), 2, token::InitializeAccount3{{K(0), K(1), kOwner}}},
      {"sync native", T, {17}, 1, token::SyncNative{K(0)}},
      {"transfer checked with fee", T22, cat({{26, 1}, u64(100), {2}, u64(3)}), 4,
       token::TransferCheckedWithFee{K(0), K(1), K(2), K(3), 100, 2, 3}},
      {"withdraw withheld fees from the mint", T22, {26, 2}, 3,
       token::WithdrawWithheldTokensFromMint{K(0), K(1), K(2)}},
      {"withdraw withheld fees from accounts", T22, {26, 3, 2}, 5,
       token::WithdrawWithheldTokensFromAccounts{K(0), K(1), K(2)}},
      {"another transfer-fee instruction", T22, {26, 5}, 2, Other{Program::Token, 26}},
      {"the transfer-fee tag alone", T22, {26}, 2, Other{Program::Token, 26}},
      {"initialize multisig", T, {2, 2}, 3, Other{Program::Token, 2}},
      {"no data", T, {}, 1, Other{Program::Token, std::nullopt}},
  };
  for (const auto& c : cases) check(c);
  // Each value names the tag its instruction starts with, for checks that report it.
  for (const auto& c : cases) {
    // The visitor is generic, so it is compiled once for each type the variant can hold, and
    // Parsed is that type without const and reference.
    std::visit(
        [&](const auto& ix) {
          using Parsed = std::decay_t<decltype(ix)>;
          // Types without a kTag are passed over at compile time. That matters for the row without
          // data, which parses to Other: at(0) would throw on its empty bytes.
          if constexpr (requires { Parsed::kTag; }) {
            // For the transfer-fee types this is the leading 26, not the second byte that tells
            // them apart.
            EXPECT_EQ(Parsed::kTag, c.data.at(0)) << c.name;
          }
        },
        c.expected);
  }
}

// Associated token data starts with a single byte, or is empty, which means a plain create. Stake
// tags take four bytes, so {2, 0} is not a delegation.
TEST(Instructions, AssociatedTokenAndStake) {
  const auto& A = tx::ids::kAssociatedTokenProgram;
  const auto& S = tx::ids::kStakeProgram;
  // The flag at the end of Create is true only for the idempotent form. Stake accounts are picked
  // by position: authorize skips account 1 and takes its authority from account 2, and initialize
  // checked also skips account 1. Withdraw with 7 amount bytes and two accounts loses both the
  // amount and the authority, which would be account 4. Split, move stake and move lamports carry
  // an amount in their data, but the expected values have none, and the 48 bytes after the
  // withdrawer in initialize are likewise left out.
  const Case cases[] = {
      {"create: empty data", A, {}, 6, associated_token::Create{K(0), K(1), K(2), K(3), false}},
      {"create idempotent", A, {1}, 6, associated_token::Create{K(0), K(1), K(2), K(3), true}},
      {"recover nested", A, {2}, 7, Other{Program::AssociatedToken, 2}},
      {"initialize: staker and withdrawer in the data", S, cat({u32(0), key(kNamed), key(kOwner), Bytes(48, 0)}), 2,
       stake::Initialize{K(0), kNamed, kOwner}},
      {"initialize without its withdrawer", S, cat({u32(0), key(kNamed)}), 2,
       stake::Initialize{K(0), kNamed, std::nullopt}},
      {"authorize: the next authority in the data", S, cat({u32(1), key(kNamed), u32(1)}), 3,
       stake::Authorize{K(0), K(2), kNamed}},
      {"delegate", S, u32(2), 6, stake::DelegateStake{K(0), K(1)}},
      {"split", S, cat({u32(3), u64(5)}), 3, stake::Split{K(0), K(1)}},
      {"withdraw: the authority is the fifth account", S, cat({u32(4), u64(5)}), 5,
       stake::Withdraw{K(0), K(1), K(4), 5}},
      {"withdraw without its amount", S, cat({u32(4), Bytes(7, 9)}), 2,
       stake::Withdraw{K(0), K(1), std::nullopt, std::nullopt}},
      {"deactivate", S, u32(5), 3, stake::Deactivate{K(0)}},
      {"set lockup", S, cat({u32(6), Bytes(3, 0)}), 2, stake::SetLockup{K(0), K(1)}},
      {"merge: into, from", S, u32(7), 5, stake::Merge{K(0), K(1)}},
      {"authorize with seed", S, cat({u32(8), key(kNamed)}), 3, stake::AuthorizeWithSeed{K(0), K(1), kNamed}},
      {"initialize checked: stake, rent, staker, withdrawer", S, u32(9), 4,
       stake::InitializeChecked{K(0), K(2), K(3)}},
      {"authorize checked: stake, clock, authority, next", S, cat({u32(10), u32(0)}), 4,
       stake::AuthorizeChecked{K(0), K(1), K(2), K(3)}},
      {"authorize checked with seed: stake, base, clock, next", S, u32(11), 4,
       stake::AuthorizeCheckedWithSeed{K(0), K(1), K(2), K(3)}},
      {"set lockup checked", S, u32(12), 2, stake::SetLockupChecked{K(0), K(1)}},
      {"minimum delegation", S, u32(13), 0, stake::GetMinimumDelegation{}},
      {"deactivate delinquent", S, u32(14), 3, stake::DeactivateDelinquent{K(0)}},
      {"redelegate", S, u32(15), 5, stake::Redelegate{K(0)}},
      {"move stake", S, cat({u32(16), u64(1)}), 3, stake::MoveStake{K(0), K(1)}},
      {"move lamports", S, cat({u32(17), u64(1)}), 3, stake::MoveLamports{K(0), K(1)}},
      {"a tag the program does not have", S, u32(18), 1, Other{Program::Stake, 18}},
      {"data too short for a tag", S, {2, 0}, 1, Other{Program::Stake, std::nullopt}},
  };
  for (const auto& c : cases) check(c);
}

// Loader and lookup table tags take four bytes, so the single byte 3 is not an upgrade even though
// seven accounts are present.
TEST(Instructions, LoaderLookupTablePrecompilesAndOthers) {
  const auto& L = tx::ids::kUpgradeableLoaderProgram;
  const auto& LT = kLookupTable;
  // Upgrade skips accounts 4 and 5 and takes its authority from account 6. Set authority with only
  // two accounts has no next authority, which is how it names nobody. The payer moves from account
  // 3 in extend to account 4 in extend checked. For the signature programs the first byte is the
  // number of signatures, and empty data counts as 0 instead of unknown. Programs without a parser
  // give a plain Other{}, whatever their data holds.
  const Case cases[] = {
      {"upgrade: the authority is the seventh account", L, u32(3), 7,
       loader::Upgrade{K(0), K(1), K(2), K(3), K(6)}},
      {"set authority to nobody", L, u32(4), 2, loader::SetAuthority{K(0), K(1), std::nullopt}},
      {"set authority checked", L, u32(7), 3, loader::SetAuthorityChecked{K(0), K(1), K(2)}},
      {"close", L, u32(5), 4, loader::Close{K(0), K(1), K(2), K(3)}},
      {"extend: the payer is the fourth account", L, cat({u32(6), u32(4096)}), 4,
       loader::ExtendProgram{K(0), K(1), K(3), 4096}},
      {"extend checked", L, cat({u32(9), u32(10)}), 5, loader::ExtendProgramChecked{K(0), K(1), K(2), K(4), 10}},
      {"extend without its size", L, u32(6), 4, loader::ExtendProgram{K(0), K(1), K(3), std::nullopt}},
      {"deploy", L, cat({u32(2), u64(1)}), 8, Other{Program::Loader, 2}},
      {"loader data too short", L, {3}, 7, Other{Program::Loader, std::nullopt}},
      {"freeze a table", LT, u32(1), 2, lookup_table::Freeze{K(0), K(1)}},
      {"extend a table", LT, u32(2), 4, Other{Program::LookupTable, 2}},
      {"deactivate a table", LT, u32(3), 2, lookup_table::Deactivate{K(0), K(1)}},
      {"close a table", LT, u32(4), 3, lookup_table::Close{K(0), K(1), K(2)}},
      {"ed25519 declaring two signatures", tx::ids::kEd25519Program, {2, 0, 1, 2}, 0, precompile::Verify{2}},
      {"secp256r1 declaring none", tx::ids::kSecp256r1Program, {}, 0, precompile::Verify{0}},
      {"vote", tx::ids::kVoteProgram, u32(2), 3, Other{}},
      {"the first memo program", tx::ids::kMemoV1Program, text("hi"), 0, Other{}},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
