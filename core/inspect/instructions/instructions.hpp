#pragma once
// Each instruction of the programs the wallet reads, parsed once into a typed
// value. What the sheet shows (decode.cpp), what the vault's rules check
// (rules*.cpp) and what a swap order may do all read this value, never the
// instruction's bytes. One file per program reads its layouts through the
// bounded ByteReader: system.cpp, compute_budget.cpp, memo.cpp, token.cpp
// (Token and Token-2022), associated_token.cpp, stake.cpp, loader.cpp (the
// upgradeable loader), lookup_table.cpp and precompile.cpp.
//
//   const instructions::Typed typed = instructions::parse(ix);
//   if (const auto* t = std::get_if<instructions::system::Transfer>(&typed)) {
//     if (t->from == wallet) pay(t->to, t->lamports.value_or(0));
//   }
//   if (instructions::program_of(typed) == instructions::Program::Stake) ...
//
// An account is named by its role in the program's layout and is absent when
// the instruction has fewer accounts; a value from the data is absent when the
// data ends before it. A short or odd instruction is kept as what its tag says,
// so that what it does name is still shown and checked. Whether an account
// signs or is written is the instruction's own AccountMeta. Views (a seed, a
// memo) point into the instruction's data and live as long as it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "core/tx/tx.hpp"

namespace tarn_core::instructions {

using Key = std::optional<tx::PublicKey>;
using Amount = std::optional<std::uint64_t>;
using Decimals = std::optional<std::uint8_t>;

// The programs parsed here; Token stands for Token-2022 too.
enum class Program : std::uint8_t {
  Other,
  System,
  ComputeBudget,
  Memo,
  Token,
  AssociatedToken,
  Stake,
  Loader,
  LookupTable,
  Precompile,
};

namespace system {
// The System program's tag of each instruction (its first four bytes).
struct CreateAccount {
  static constexpr std::uint32_t kTag = 0;
  Key from, to;
  Amount lamports, space;
  Key owner;
  bool operator==(const CreateAccount&) const = default;
};
struct Assign {
  static constexpr std::uint32_t kTag = 1;
  Key account;
  Key owner;
  bool operator==(const Assign&) const = default;
};
struct Transfer {
  static constexpr std::uint32_t kTag = 2;
  Key from, to;
  Amount lamports;
  bool operator==(const Transfer&) const = default;
};
struct CreateAccountWithSeed {
  static constexpr std::uint32_t kTag = 3;
  Key from, to;
  Key base;
  std::optional<std::string_view> seed;
  Amount lamports, space;
  Key owner;
  bool operator==(const CreateAccountWithSeed&) const = default;
};
struct AdvanceNonce {
  static constexpr std::uint32_t kTag = 4;
  Key nonce, authority;
  bool operator==(const AdvanceNonce&) const = default;
};
struct WithdrawNonce {
  static constexpr std::uint32_t kTag = 5;
  Key nonce, to, authority;
  Amount lamports;
  bool operator==(const WithdrawNonce&) const = default;
};
struct InitializeNonce {
  static constexpr std::uint32_t kTag = 6;
  Key nonce;
  Key authority;  // from the data
  bool operator==(const InitializeNonce&) const = default;
};
struct AuthorizeNonce {
  static constexpr std::uint32_t kTag = 7;
  Key nonce, authority;
  Key new_authority;
  bool operator==(const AuthorizeNonce&) const = default;
};
struct Allocate {
  static constexpr std::uint32_t kTag = 8;
  Key account;
  Amount space;
  bool operator==(const Allocate&) const = default;
};
struct AllocateWithSeed {
  static constexpr std::uint32_t kTag = 9;
  Key account, base;
  bool operator==(const AllocateWithSeed&) const = default;
};
struct AssignWithSeed {
  static constexpr std::uint32_t kTag = 10;
  Key account, base;
  bool operator==(const AssignWithSeed&) const = default;
};
// From an account derived from `base`, which signs for it.
struct TransferWithSeed {
  static constexpr std::uint32_t kTag = 11;
  Key from, base, to;
  Amount lamports;
  bool operator==(const TransferWithSeed&) const = default;
};
struct UpgradeNonce {
  static constexpr std::uint32_t kTag = 12;
  Key nonce;
  bool operator==(const UpgradeNonce&) const = default;
};
}  // namespace system

namespace compute_budget {
struct SetComputeUnitLimit {
  std::optional<std::uint32_t> units;
  bool operator==(const SetComputeUnitLimit&) const = default;
};
struct SetComputeUnitPrice {
  Amount micro_lamports;
  bool operator==(const SetComputeUnitPrice&) const = default;
};
}  // namespace compute_budget

namespace memo {
struct Memo {
  std::string_view text;  // the bytes as given: not checked to be UTF-8
  bool operator==(const Memo&) const = default;
};
}  // namespace memo

namespace token {
// The Token program's tag of each instruction (its first byte); the
// transfer-fee extension's share the extension's tag.
struct InitializeMint {
  static constexpr std::uint8_t kTag = 0;
  Key mint;
  Decimals decimals;
  Key mint_authority;
  bool operator==(const InitializeMint&) const = default;
};
struct InitializeMint2 : InitializeMint {
  static constexpr std::uint8_t kTag = 20;
  bool operator==(const InitializeMint2&) const = default;
};
struct InitializeAccount {
  static constexpr std::uint8_t kTag = 1;
  Key account, mint, owner;
  bool operator==(const InitializeAccount&) const = default;
};
// The owner in the data rather than among the accounts.
struct InitializeAccount2 {
  static constexpr std::uint8_t kTag = 16;
  Key account, mint;
  Key owner;
  bool operator==(const InitializeAccount2&) const = default;
};
struct InitializeAccount3 : InitializeAccount2 {
  static constexpr std::uint8_t kTag = 18;
  bool operator==(const InitializeAccount3&) const = default;
};
struct Transfer {
  static constexpr std::uint8_t kTag = 3;
  Key source, destination, authority;
  Amount amount;
  bool operator==(const Transfer&) const = default;
};
struct Approve {
  static constexpr std::uint8_t kTag = 4;
  Key source, delegate, owner;
  Amount amount;
  bool operator==(const Approve&) const = default;
};
struct Revoke {
  static constexpr std::uint8_t kTag = 5;
  Key source, owner;
  bool operator==(const Revoke&) const = default;
};
struct SetAuthority {
  static constexpr std::uint8_t kTag = 6;
  Key account, current_authority;
  std::optional<std::uint8_t> authority_type;
  bool given_up = false;  // the data names no key to hold it from now on
  Key new_authority;      // absent also when the data names neither a key nor none
  bool operator==(const SetAuthority&) const = default;
};
struct MintTo {
  static constexpr std::uint8_t kTag = 7;
  Key mint, destination, authority;
  Amount amount;
  bool operator==(const MintTo&) const = default;
};
struct Burn {
  static constexpr std::uint8_t kTag = 8;
  Key account, mint, authority;
  Amount amount;
  bool operator==(const Burn&) const = default;
};
struct CloseAccount {
  static constexpr std::uint8_t kTag = 9;
  Key account, destination, owner;
  bool operator==(const CloseAccount&) const = default;
};
struct FreezeAccount {
  static constexpr std::uint8_t kTag = 10;
  Key account, mint, authority;
  bool operator==(const FreezeAccount&) const = default;
};
struct ThawAccount {
  static constexpr std::uint8_t kTag = 11;
  Key account, mint, authority;
  bool operator==(const ThawAccount&) const = default;
};
struct TransferChecked {
  static constexpr std::uint8_t kTag = 12;
  Key source, mint, destination, authority;
  Amount amount;
  Decimals decimals;
  bool operator==(const TransferChecked&) const = default;
};
struct ApproveChecked {
  static constexpr std::uint8_t kTag = 13;
  Key source, mint, delegate, owner;
  Amount amount;
  Decimals decimals;
  bool operator==(const ApproveChecked&) const = default;
};
struct MintToChecked {
  static constexpr std::uint8_t kTag = 14;
  Key mint, destination, authority;
  Amount amount;
  Decimals decimals;
  bool operator==(const MintToChecked&) const = default;
};
struct BurnChecked {
  static constexpr std::uint8_t kTag = 15;
  Key account, mint, authority;
  Amount amount;
  Decimals decimals;
  bool operator==(const BurnChecked&) const = default;
};
struct SyncNative {
  static constexpr std::uint8_t kTag = 17;
  Key account;
  bool operator==(const SyncNative&) const = default;
};
// Token-2022's transfer-fee extension (tag 26): a transfer with its fee and
// the withdrawals of withheld fees by their authority.
struct TransferCheckedWithFee {
  static constexpr std::uint8_t kTag = 26;
  Key source, mint, destination, authority;
  Amount amount;
  Decimals decimals;
  Amount fee;
  bool operator==(const TransferCheckedWithFee&) const = default;
};
struct WithdrawWithheldTokensFromMint {
  static constexpr std::uint8_t kTag = 26;
  Key mint, destination, authority;
  bool operator==(const WithdrawWithheldTokensFromMint&) const = default;
};
struct WithdrawWithheldTokensFromAccounts {
  static constexpr std::uint8_t kTag = 26;
  Key mint, destination, authority;
  bool operator==(const WithdrawWithheldTokensFromAccounts&) const = default;
};
}  // namespace token

namespace associated_token {
// Create and CreateIdempotent (empty data reads as Create).
struct Create {
  Key payer, account, owner, mint;
  bool idempotent = false;
  bool operator==(const Create&) const = default;
};
}  // namespace associated_token

namespace stake {
struct Initialize {
  Key stake;
  Key staker, withdrawer;  // from the data
  bool operator==(const Initialize&) const = default;
};
struct Authorize {
  Key stake, authority;
  Key new_authority;  // from the data
  bool operator==(const Authorize&) const = default;
};
struct DelegateStake {
  Key stake, vote;
  bool operator==(const DelegateStake&) const = default;
};
struct Split {
  Key stake, to;
  bool operator==(const Split&) const = default;
};
struct Withdraw {
  Key stake, to, authority;
  Amount lamports;
  bool operator==(const Withdraw&) const = default;
};
struct Deactivate {
  Key stake;
  bool operator==(const Deactivate&) const = default;
};
struct SetLockup {
  Key stake, authority;
  bool operator==(const SetLockup&) const = default;
};
struct Merge {
  Key to, from;
  bool operator==(const Merge&) const = default;
};
struct AuthorizeWithSeed {
  Key stake, base;
  Key new_authority;  // from the data
  bool operator==(const AuthorizeWithSeed&) const = default;
};
struct InitializeChecked {
  Key stake, staker, withdrawer;
  bool operator==(const InitializeChecked&) const = default;
};
struct AuthorizeChecked {
  Key stake, clock, authority, new_authority;
  bool operator==(const AuthorizeChecked&) const = default;
};
struct AuthorizeCheckedWithSeed {
  Key stake, base, clock, new_authority;
  bool operator==(const AuthorizeCheckedWithSeed&) const = default;
};
struct SetLockupChecked {
  Key stake, authority;
  bool operator==(const SetLockupChecked&) const = default;
};
struct GetMinimumDelegation {
  bool operator==(const GetMinimumDelegation&) const = default;
};
struct DeactivateDelinquent {
  Key stake;
  bool operator==(const DeactivateDelinquent&) const = default;
};
struct Redelegate {
  Key stake;
  bool operator==(const Redelegate&) const = default;
};
struct MoveStake {
  Key from, to;
  bool operator==(const MoveStake&) const = default;
};
struct MoveLamports {
  Key from, to;
  bool operator==(const MoveLamports&) const = default;
};
}  // namespace stake

namespace loader {
struct Upgrade {
  Key program_data, program, buffer, spill, authority;
  bool operator==(const Upgrade&) const = default;
};
struct SetAuthority {
  Key account, current_authority;
  Key new_authority;  // absent: nobody, the program stays as it is for good
  bool operator==(const SetAuthority&) const = default;
};
struct SetAuthorityChecked {
  Key account, current_authority, new_authority;
  bool operator==(const SetAuthorityChecked&) const = default;
};
struct Close {
  Key account, recipient, authority, program;
  bool operator==(const Close&) const = default;
};
struct ExtendProgram {
  Key program_data, program, payer;
  std::optional<std::uint32_t> additional_bytes;
  bool operator==(const ExtendProgram&) const = default;
};
struct ExtendProgramChecked {
  Key program_data, program, authority, payer;
  std::optional<std::uint32_t> additional_bytes;
  bool operator==(const ExtendProgramChecked&) const = default;
};
}  // namespace loader

namespace lookup_table {
struct Freeze {
  Key table, authority;
  bool operator==(const Freeze&) const = default;
};
struct Deactivate {
  Key table, authority;
  bool operator==(const Deactivate&) const = default;
};
struct Close {
  Key table, authority, recipient;
  bool operator==(const Close&) const = default;
};
}  // namespace lookup_table

namespace precompile {
// A signature check of the ed25519, secp256k1 or secp256r1 program: each
// signature it declares costs a transaction signature's fee.
struct Verify {
  std::uint64_t signatures = 0;
  bool operator==(const Verify&) const = default;
};
}  // namespace precompile

// Any other instruction: of a program not parsed here (Program::Other), or of
// a parsed program in a kind no struct above holds; its tag, absent when the
// data ends before one.
struct Other {
  Program program = Program::Other;
  std::optional<std::uint32_t> tag;
  bool operator==(const Other&) const = default;
};

using Typed = std::variant<
    Other,
    system::CreateAccount, system::Assign, system::Transfer, system::CreateAccountWithSeed, system::AdvanceNonce,
    system::WithdrawNonce, system::InitializeNonce, system::AuthorizeNonce, system::Allocate, system::AllocateWithSeed,
    system::AssignWithSeed, system::TransferWithSeed, system::UpgradeNonce,
    compute_budget::SetComputeUnitLimit, compute_budget::SetComputeUnitPrice,
    memo::Memo,
    token::InitializeMint, token::InitializeMint2, token::InitializeAccount, token::InitializeAccount2,
    token::InitializeAccount3, token::Transfer, token::Approve, token::Revoke, token::SetAuthority, token::MintTo,
    token::Burn, token::CloseAccount, token::FreezeAccount, token::ThawAccount, token::TransferChecked,
    token::ApproveChecked, token::MintToChecked, token::BurnChecked, token::SyncNative, token::TransferCheckedWithFee,
    token::WithdrawWithheldTokensFromMint, token::WithdrawWithheldTokensFromAccounts,
    associated_token::Create,
    stake::Initialize, stake::Authorize, stake::DelegateStake, stake::Split, stake::Withdraw, stake::Deactivate,
    stake::SetLockup, stake::Merge, stake::AuthorizeWithSeed, stake::InitializeChecked, stake::AuthorizeChecked,
    stake::AuthorizeCheckedWithSeed, stake::SetLockupChecked, stake::GetMinimumDelegation,
    stake::DeactivateDelinquent, stake::Redelegate, stake::MoveStake, stake::MoveLamports,
    loader::Upgrade, loader::SetAuthority, loader::SetAuthorityChecked, loader::Close, loader::ExtendProgram,
    loader::ExtendProgramChecked,
    lookup_table::Freeze, lookup_table::Deactivate, lookup_table::Close,
    precompile::Verify>;

// The program an instruction belongs to, told apart by its id.
Program program_of(const tx::PublicKey& program_id);
// The program whose parser made this value.
Program program_of(const Typed& typed);

// The one parse of an instruction.
Typed parse(const tx::Instruction& ix);

// Each program's parser, for an instruction already known to be of it.
using Accounts = std::span<const tx::AccountMeta>;
using Data = std::span<const std::uint8_t>;
Typed parse_system(Data data, Accounts accounts);
Typed parse_compute_budget(Data data);
Typed parse_memo(Data data);
Typed parse_token(Data data, Accounts accounts);
Typed parse_associated_token(Data data, Accounts accounts);
Typed parse_stake(Data data, Accounts accounts);
Typed parse_loader(Data data, Accounts accounts);
Typed parse_lookup_table(Data data, Accounts accounts);
Typed parse_precompile(const tx::PublicKey& program_id, Data data);

// Account k of an instruction; absent when it has fewer.
inline Key account_at(Accounts accounts, std::size_t k) {
  return k < accounts.size() ? Key(accounts[k].pubkey) : std::nullopt;
}

// A key in the data; absent when the data ends first.
inline Key key_from(bytes::ByteReader& r) {
  auto key = r.pubkey();
  return key ? Key(tx::PublicKey(*key)) : std::nullopt;
}

// Builds a value in the place it is returned to: every review parses every
// instruction. Braced, so its fields are evaluated in their order (a
// parenthesised aggregate would leave that open, and clang 14 lacks it).
template <class Instruction, class... Fields>
Typed make(Fields&&... fields) {
  return Typed(std::in_place_type<Instruction>, Instruction{std::forward<Fields>(fields)...});
}

}  // namespace tarn_core::instructions
