#pragma once
// Account data as the programs lay it out: one reader per layout, each
// through the bounded ByteReader, each giving typed values (keys, integers)
// or nothing when the bytes are not that layout under that owner. A check
// that guards the wallet reads accounts here, never by counting bytes.
//
// Every reader takes the account's owner as the node reported it: the same
// bytes under another program are another thing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/tx/public_key.hpp"

namespace tarn_core::tx {

// --- token programs (SPL Token and Token-2022) ------------------------------

// Token account states (also the default-account-state extension's values).
inline constexpr std::uint8_t kAccountStateUninitialized = 0;
inline constexpr std::uint8_t kAccountStateInitialized = 1;
inline constexpr std::uint8_t kAccountStateFrozen = 2;

// The base every token account has; Token-2022 follows it with a type byte
// and extensions (and pads a mint to it when the mint has extensions).
inline constexpr std::size_t kTokenAccountSize = 165;
inline constexpr std::size_t kMintAccountSize = 82;

// An initialised token account (frozen or not).
struct TokenAccount {
  PublicKey mint;
  PublicKey owner;
  std::uint64_t amount = 0;
  std::optional<PublicKey> delegate;
  std::uint8_t state = kAccountStateInitialized;
  // A wrapped-SOL account: the rent-exempt reserve its lamports keep back.
  std::optional<std::uint64_t> is_native;
  std::uint64_t delegated_amount = 0;
  std::optional<PublicKey> close_authority;

  bool frozen() const { return state == kAccountStateFrozen; }
  bool operator==(const TokenAccount&) const = default;
};

// A token account by its owner's layout: exactly the 165-byte base under
// either token program, or under Token-2022 a longer account whose type byte
// says account (a mint with extensions is as long). Nothing for another
// owner, an uninitialised account, or a field the programs would refuse (an
// option tag other than 0 or 1, a state past frozen).
std::optional<TokenAccount> read_token_account(std::string_view owner, std::span<const std::uint8_t> data);

// Token-2022 mint extension types, as a mint's data names them (not the
// instruction tags that set them up).
namespace mint_extension {
inline constexpr std::uint16_t kTransferFeeConfig = 1;
inline constexpr std::uint16_t kMintCloseAuthority = 3;
inline constexpr std::uint16_t kConfidentialTransferMint = 4;
inline constexpr std::uint16_t kDefaultAccountState = 6;
inline constexpr std::uint16_t kInterestBearingConfig = 10;
inline constexpr std::uint16_t kPermanentDelegate = 12;
inline constexpr std::uint16_t kTransferHook = 14;
inline constexpr std::uint16_t kConfidentialTransferFee = 16;
inline constexpr std::uint16_t kMetadataPointer = 18;
inline constexpr std::uint16_t kTokenMetadata = 19;
inline constexpr std::uint16_t kGroupPointer = 20;
inline constexpr std::uint16_t kTokenGroup = 21;
inline constexpr std::uint16_t kGroupMemberPointer = 22;
inline constexpr std::uint16_t kScaledUiAmount = 25;
inline constexpr std::uint16_t kPausable = 26;
}  // namespace mint_extension

// One type-length-value entry after a Token-2022 mint's base.
struct MintExtension {
  std::uint16_t type = 0;
  std::span<const std::uint8_t> value;  // a view into the account's data
};

// An initialised mint account as its data lays it out.
struct MintLayout {
  std::optional<bytes::Pubkey> mint_authority;
  std::uint64_t supply = 0;
  std::uint8_t decimals = 0;
  std::optional<bytes::Pubkey> freeze_authority;
  // Token-2022 only, in order, up to the first entry that does not fit.
  std::vector<MintExtension> extensions;

  const MintExtension* extension(std::uint16_t type) const;
};

// A mint account by the layout its owner gives it: exactly 82 bytes under
// either token program, or under Token-2022 a longer account marked as a
// mint after the 165-byte base. An account of the multisig's 355 bytes is a
// multisig under both programs, never a mint. Nothing for any other owner or
// account, or a mint that is not initialised. The layout views `data`.
std::optional<MintLayout> read_mint(std::string_view owner, std::span<const std::uint8_t> data);

// The token-metadata entry a Token-2022 mint keeps among its extensions:
// the update authority (32 bytes, all zero for none) and the mint, then the
// texts. Nothing when the mint has no such entry or it is too short.
struct MintMetadataEntry {
  std::optional<PublicKey> update_authority;
  PublicKey mint;
  std::span<const std::uint8_t> rest;  // the texts and what follows them, a view
};
std::optional<MintMetadataEntry> read_mint_metadata(const MintLayout& mint);

// The decimals of an initialised mint account (read_mint's).
std::optional<std::uint8_t> mint_decimals(std::string_view owner, std::span<const std::uint8_t> data);

// The transfer fees withheld in a Token-2022 token account, read from its raw
// data; 0 when it has none or the data holds no such entry.
std::uint64_t token_account_withheld(std::span<const std::uint8_t> data);

// --- stake program ------------------------------------------------------------

struct StakeLockup {
  std::int64_t unix_timestamp = 0;
  std::uint64_t epoch = 0;
  PublicKey custodian;
  bool operator==(const StakeLockup&) const = default;
};

struct StakeMeta {
  std::uint64_t rent_exempt_reserve = 0;
  PublicKey staker;
  PublicKey withdrawer;
  StakeLockup lockup;
  bool operator==(const StakeMeta&) const = default;
};

struct StakeDelegation {
  PublicKey voter;
  std::uint64_t stake = 0;
  std::uint64_t activation_epoch = 0;
  std::uint64_t deactivation_epoch = 0;  // all bits set while it stays delegated
  bool operator==(const StakeDelegation&) const = default;
};

// An initialised stake account; delegated when it has a delegation.
struct StakeAccount {
  StakeMeta meta;
  std::optional<StakeDelegation> delegation;
  bool operator==(const StakeAccount&) const = default;
};

// The program's 200 bytes in the Initialized or Stake state; nothing for an
// uninitialised account, the rewards pool, or any other size or owner.
std::optional<StakeAccount> read_stake(std::string_view owner, std::span<const std::uint8_t> data);

// --- durable nonce (System program) --------------------------------------------

inline constexpr std::size_t kNonceAccountSize = 80;

struct NonceAccount {
  std::uint32_t version = 0;  // 0 legacy, 1 current
  std::uint32_t state = 0;    // 0 uninitialised, 1 initialised
  PublicKey authority;
  PublicKey blockhash;  // the durable blockhash a nonce transaction carries; 32 bytes as a key
  std::uint64_t lamports_per_signature = 0;

  // Reads the first 80 bytes; the values of version and state are not judged.
  static Result<NonceAccount> from_account_data(std::span<const std::uint8_t> data);
};

// An initialised nonce account: owned by the System program, exactly 80
// bytes, a known version.
std::optional<NonceAccount> read_nonce(std::string_view owner, std::span<const std::uint8_t> data);

// --- vote program ------------------------------------------------------------------

struct VoteAccount {
  std::uint32_t version = 0;
  PublicKey node;
  PublicKey withdrawer;
  bool operator==(const VoteAccount&) const = default;
};

// The node and the withdrawer, which every vote-state version after the first
// writes first (1.14.11, the current one and the fourth). Nothing for the
// first version, whose withdrawer sits behind its voter history, or any other.
std::optional<VoteAccount> read_vote(std::string_view owner, std::span<const std::uint8_t> data);

// --- upgradeable loader ----------------------------------------------------------

// A buffer holding a program's bytes before a deploy or an upgrade.
struct LoaderBuffer {
  std::optional<PublicKey> authority;
  bool operator==(const LoaderBuffer&) const = default;
};
// The program account: it names where its code lives.
struct LoaderProgram {
  PublicKey program_data;
  bool operator==(const LoaderProgram&) const = default;
};
// The program's code and who may replace it; no authority: nobody can.
struct LoaderProgramData {
  std::uint64_t slot = 0;
  std::optional<PublicKey> upgrade_authority;
  bool operator==(const LoaderProgramData&) const = default;
};
using LoaderAccount = std::variant<LoaderBuffer, LoaderProgram, LoaderProgramData>;

// Nothing for an uninitialised account, an option tag other than 0 or 1, or
// data shorter than its kind's metadata.
std::optional<LoaderAccount> read_loader(std::string_view owner, std::span<const std::uint8_t> data);

// --- address lookup table -------------------------------------------------------------

inline constexpr std::size_t kLookupTableHeaderSize = 56;

struct LookupTableAccount {
  std::uint64_t deactivation_slot = 0;  // all bits set while active
  std::uint64_t last_extended_slot = 0;
  std::uint8_t last_extended_slot_start_index = 0;
  std::optional<PublicKey> authority;  // none once frozen
  std::span<const std::uint8_t> addresses;  // 32 bytes each, a view into the data

  std::size_t size() const { return addresses.size() / PublicKey::kSize; }
  // The address at `index`, which the caller has checked is below size().
  PublicKey address(std::size_t index) const {
    return PublicKey(std::span<const std::uint8_t, PublicKey::kSize>(addresses.data() + PublicKey::kSize * index,
                                                                     PublicKey::kSize));
  }
};

// An error says what is wrong in a few words a review can show after the
// table's name ("is too short").
Result<LookupTableAccount> read_lookup_table(std::string_view owner, std::span<const std::uint8_t> data);

// --- Token Metadata program (the record beside a mint) ----------------------------

struct TokenMetadataAccount {
  PublicKey update_authority;
  PublicKey mint;
  std::span<const std::uint8_t> rest;  // the texts and what follows them, a view
};

// A metadata record (its key byte says MetadataV1); nothing for the
// program's other records or another owner.
std::optional<TokenMetadataAccount> read_token_metadata(std::string_view owner, std::span<const std::uint8_t> data);

}  // namespace tarn_core::tx
