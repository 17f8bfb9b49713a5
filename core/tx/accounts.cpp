/*
 * Decodes the raw bytes of Solana accounts into typed records: token accounts, mints, stakes,
 * nonces, votes, upgradeable-loader accounts, lookup tables and token metadata. A reader that
 * takes an owner compares it with the program expected for that layout first, then checks the size
 * or leading tag, then takes the fields one after another from a ByteReader. A field's offset
 * comes only from the reads before it, so reads can't be reordered or skipped. Refusal is an empty
 * optional, except that the lookup-table reader and the raw nonce decoder return an error text.
 * Mint metadata is reached in two steps, read_mint and then read_mint_metadata, and no state is
 * kept between calls.
 */
#include "core/tx/accounts.hpp"

#include "core/tx/stake.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::tx {

namespace {

using bytes::ByteReader;

// Token-2022 writes one account-type byte after the 165-byte base when an
// account is longer than it, then type-length-value extensions (a 2-byte
// type and a 2-byte length each).
constexpr std::uint8_t kAccountTypeMint = 1;
constexpr std::uint8_t kAccountTypeAccount = 2;
// The withheld-fee walk checks that this many bytes remain before it dereferences the type and
// length reads.
constexpr std::size_t kTlvHeader = 4;
// Neither token program can tell an account of the multisig's size from a
// multisig, so none of their accounts is that long.
constexpr std::size_t kMultisigSize = 355;
// A token account's withheld transfer fees (TransferFeeAmount).
constexpr std::uint16_t kTransferFeeAmountType = 2;

// StakeStateV2: a 4-byte state, then the meta and, when delegated, the stake.
constexpr std::uint32_t kStakeInitialized = 1;
constexpr std::uint32_t kStakeDelegated = 2;

constexpr std::uint32_t kNonceVersionCurrent = 1;
constexpr std::uint32_t kNonceInitialized = 1;

// Vote-state versions that start with the node and the withdrawer.
constexpr std::uint32_t kVoteFirstWithWithdrawer = 1;
constexpr std::uint32_t kVoteLastKnown = 3;

// UpgradeableLoaderState: a 4-byte kind, then its fields; each kind's
// metadata has a fixed size whatever its option holds.
constexpr std::uint32_t kLoaderBuffer = 1;
constexpr std::uint32_t kLoaderProgram = 2;
constexpr std::uint32_t kLoaderProgramData = 3;
// The sizes count the kind and a full option: 4 + 1 + 32 = 37 for a buffer, 4 + 32 = 36 for a
// program, and 4 + 8 + 1 + 32 = 45 for program data.
constexpr std::size_t kLoaderBufferMetadata = 37;
constexpr std::size_t kLoaderProgramSize = 36;
constexpr std::size_t kLoaderProgramDataMetadata = 45;

constexpr std::uint32_t kLookupTableInitialized = 1;

constexpr std::uint8_t kMetadataV1 = 4;

// The Token-2022 account-type byte of an account longer than the base;
// nothing for one that has none.
std::optional<std::uint8_t> account_type(std::span<const std::uint8_t> data) {
  // At exactly 165 bytes there is no type byte; at 166 the byte at offset 165 is returned; at 355
  // the data could be a multisig, so nothing is.
  if (data.size() <= kTokenAccountSize || data.size() == kMultisigSize) return std::nullopt;
  ByteReader r(data);
  if (!r.seek(kTokenAccountSize)) return std::nullopt;
  return r.u8();
}

// The token programs' COption: a 4-byte tag, 0 or 1, then the value's room
// whichever it is. Nothing for another tag, which the programs refuse.
template <class T, class ReadValue>
std::optional<std::optional<T>> coption(ByteReader& r, ReadValue read_value) {
  auto tag = r.u32_le();
  // The value is read before the tag is judged, so the reader moves past its room even for tag 0
  // and the next field lines up: 36 bytes for a key, 12 for a u64.
  auto value = read_value(r);
  if (!tag || *tag > 1 || !value) return std::nullopt;
  // The outer optional says whether the field could be read, the inner one whether a value is set.
  // Callers must test the outer one before using the inner.
  return *tag == 1 ? std::optional<T>(*value) : std::optional<T>();
}

std::optional<std::optional<PublicKey>> coption_key(ByteReader& r) {
  return coption<PublicKey>(r, [](ByteReader& in) -> std::optional<PublicKey> {
    auto key = in.pubkey();
    if (!key) return std::nullopt;
    return PublicKey(*key);
  });
}

std::optional<std::optional<std::uint64_t>> coption_u64(ByteReader& r) {
  return coption<std::uint64_t>(r, [](ByteReader& in) { return in.u64_le(); });
}

// Bincode's Option: a 1-byte tag, 0 or 1, and the key only after a 1.
std::optional<std::optional<PublicKey>> option_key(ByteReader& r) {
  auto tag = r.u8();
  if (!tag || *tag > 1) return std::nullopt;
  // Unlike coption, nothing more is consumed here: an absent key takes 1 byte, a present one 33.
  if (*tag == 0) return std::optional<PublicKey>();
  auto key = r.pubkey();
  if (!key) return std::nullopt;
  return std::optional<PublicKey>(PublicKey(*key));
}

std::optional<PublicKey> key(ByteReader& r) {
  auto k = r.pubkey();
  if (!k) return std::nullopt;
  return PublicKey(*k);
}

}  // namespace

std::optional<TokenAccount> read_token_account(std::string_view owner, std::span<const std::uint8_t> data) {
  const bool token_2022 = owner == kToken2022Program;
  if (owner != kTokenProgram && !token_2022) return std::nullopt;
  // The plain base size is accepted from both programs; any other length only from Token-2022, and
  // only with the account type byte. A mint with extensions is therefore not taken for a token
  // account.
  if (data.size() != kTokenAccountSize && (!token_2022 || account_type(data) != kAccountTypeAccount)) {
    return std::nullopt;
  }
  // The reads below cover the whole base: 32 + 32 + 8 + 36 + 1 + 12 + 8 + 36 = 165 bytes.
  ByteReader r(data);
  auto mint = key(r);
  auto holder = key(r);
  auto amount = r.u64_le();
  auto delegate = coption_key(r);
  auto state = r.u8();
  auto is_native = coption_u64(r);
  auto delegated_amount = r.u64_le();
  auto close_authority = coption_key(r);
  if (!mint || !holder || !amount || !delegate || !state || !is_native || !delegated_amount || !close_authority ||
      *state == kAccountStateUninitialized || *state > kAccountStateFrozen) {
    return std::nullopt;
  }
  return TokenAccount{*mint, *holder, *amount, *delegate, *state, *is_native, *delegated_amount, *close_authority};
}

// Gives the first entry of this type, or null. The pointer is into this layout's own list, so it
// must not outlive the layout or a change to that list.
const MintExtension* MintLayout::extension(std::uint16_t type) const {
  for (const auto& e : extensions) {
    if (e.type == type) return &e;
  }
  return nullptr;
}

namespace {

// The mint's authorities keep the lenient reading they always had: a tag
// other than 1 reads as no authority.
std::optional<std::optional<bytes::Pubkey>> mint_authority_at(ByteReader& r) {
  auto tag = r.u32_le();
  auto key = r.pubkey();
  if (!tag || !key) return std::nullopt;
  // Both arms have the inner optional's type, so this nullopt is a field that was read and holds
  // no authority, not a failed read. Returning a bare nullopt instead would make read_mint refuse
  // every mint without an authority.
  return *tag == 1 ? std::optional<bytes::Pubkey>(*key) : std::nullopt;
}

}  // namespace

std::optional<MintLayout> read_mint(std::string_view owner, std::span<const std::uint8_t> data) {
  const bool token_2022 = owner == kToken2022Program;
  if (owner != kTokenProgram && !token_2022) return std::nullopt;
  if (data.size() != kMintAccountSize && (!token_2022 || account_type(data) != kAccountTypeMint)) return std::nullopt;
  ByteReader r(data);
  MintLayout mint;
  auto mint_authority = mint_authority_at(r);
  auto supply = r.u64_le();
  auto decimals = r.u8();
  auto initialised = r.u8();
  auto freeze_authority = mint_authority_at(r);
  // An empty optional compares unequal to 1, so this one test refuses a missing initialised byte
  // as well as any value but 1.
  if (!mint_authority || !supply || !decimals || initialised != std::uint8_t{1} || !freeze_authority) {
    return std::nullopt;
  }
  mint.mint_authority = *mint_authority;
  mint.supply = *supply;
  mint.decimals = *decimals;
  mint.freeze_authority = *freeze_authority;
  // The base fields end at byte 82, but extensions start at 166, after the padding up to 165 and
  // the account-type byte.
  if (data.size() == kMintAccountSize || !r.seek(kTokenAccountSize + 1)) return mint;
  while (!r.at_end()) {
    auto type = r.u16_le();
    auto length = r.u16_le();
    // A cut-off header or value ends the walk without refusing the mint: the entries read so far
    // are kept.
    if (!type || !length) break;
    auto value = r.bytes(*length);
    if (!value) break;
    mint.extensions.push_back({*type, *value});
  }
  return mint;
}

// The entry must hold at least the two keys, 64 bytes; what follows them is handed on undecoded.
std::optional<MintMetadataEntry> read_mint_metadata(const MintLayout& mint) {
  const auto* entry = mint.extension(mint_extension::kTokenMetadata);
  if (!entry) return std::nullopt;
  ByteReader r(entry->value);
  auto update_authority = key(r);
  auto mint_key = key(r);
  if (!update_authority || !mint_key) return std::nullopt;
  std::optional<PublicKey> authority;
  // An update authority equal to a default-constructed key is reported as none.
  if (*update_authority != PublicKey{}) authority = *update_authority;
  return MintMetadataEntry{authority, *mint_key, r.rest()};
}

// Goes through read_mint, so the owner, size and initialised checks apply here too.
std::optional<std::uint8_t> mint_decimals(std::string_view owner, std::span<const std::uint8_t> data) {
  auto mint = read_mint(owner, data);
  if (!mint) return std::nullopt;
  return mint->decimals;
}

// Neither the owner nor the account type is checked here, so the result has meaning only for data
// read_token_account accepts. Zero stands for no fee entry and for a malformed tail alike.
std::uint64_t token_account_withheld(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  if (data.size() <= kTokenAccountSize + 1 || !r.seek(kTokenAccountSize + 1)) return 0;
  while (r.remaining() >= kTlvHeader) {
    std::uint16_t type = *r.u16_le();
    std::uint16_t length = *r.u16_le();
    // Type 0 marks the end of the entries; the space after it is not searched.
    if (type == 0) break;
    auto value = r.bytes(length);
    if (!value) break;
    // The length test is what allows the dereference below. A shorter entry of this type is passed
    // over and the walk goes on.
    if (type == kTransferFeeAmountType && length >= 8) {
      ByteReader amount(*value);
      return *amount.u64_le();
    }
  }
  return 0;
}

std::optional<StakeAccount> read_stake(std::string_view owner, std::span<const std::uint8_t> data) {
  if (owner != kStakeProgram || data.size() != kStakeAccountSpace) return std::nullopt;
  ByteReader r(data);
  auto state = r.u32_le();
  // An empty read differs from both constants, so data without a state is refused here too.
  if (state != kStakeInitialized && state != kStakeDelegated) return std::nullopt;
  auto reserve = r.u64_le();
  auto staker = key(r);
  auto withdrawer = key(r);
  auto unix_timestamp = r.i64_le();
  auto epoch = r.u64_le();
  auto custodian = key(r);
  if (!reserve || !staker || !withdrawer || !unix_timestamp || !epoch || !custodian) return std::nullopt;
  StakeAccount out{{*reserve, *staker, *withdrawer, {*unix_timestamp, *epoch, *custodian}}, std::nullopt};
  // The delegation starts at byte 124 (4 + 8 + 32 + 32 + 8 + 8 + 32). An account that is only
  // initialized returns without one, and its remaining bytes are not looked at.
  if (state == kStakeDelegated) {
    auto voter = key(r);
    auto stake = r.u64_le();
    auto activation = r.u64_le();
    auto deactivation = r.u64_le();
    if (!voter || !stake || !activation || !deactivation) return std::nullopt;
    out.delegation = StakeDelegation{*voter, *stake, *activation, *deactivation};
  }
  return out;
}

// Checks length only: owner, version and state are left to read_nonce, and bytes past the nonce
// size are ignored. The fields take 4 + 4 + 32 + 32 + 8 = 80 bytes, so the length check must stay
// ahead of the dereferences.
Result<NonceAccount> NonceAccount::from_account_data(std::span<const std::uint8_t> data) {
  if (data.size() < kNonceAccountSize) return Error::message("nonce account truncated");
  ByteReader r(data.first(kNonceAccountSize));
  NonceAccount n;
  n.version = *r.u32_le();
  n.state = *r.u32_le();
  n.authority = PublicKey(*r.pubkey());
  n.blockhash = PublicKey(*r.pubkey());
  n.lamports_per_signature = *r.u64_le();
  return n;
}

std::optional<NonceAccount> read_nonce(std::string_view owner, std::span<const std::uint8_t> data) {
  if (owner != kSystemProgram || data.size() != kNonceAccountSize) return std::nullopt;
  auto nonce = NonceAccount::from_account_data(data);
  // Versions 0 and 1 both pass, but the state must be initialized.
  if (!nonce || nonce->version > kNonceVersionCurrent || nonce->state != kNonceInitialized) return std::nullopt;
  return *nonce;
}

std::optional<VoteAccount> read_vote(std::string_view owner, std::span<const std::uint8_t> data) {
  if (owner != kVoteProgram) return std::nullopt;
  ByteReader r(data);
  auto version = r.u32_le();
  // Versions 1 to 3 share the 68-byte start read here; with another version the same bytes could
  // not be taken as these two keys.
  if (!version || *version < kVoteFirstWithWithdrawer || *version > kVoteLastKnown) return std::nullopt;
  auto node = key(r);
  auto withdrawer = key(r);
  if (!node || !withdrawer) return std::nullopt;
  return VoteAccount{*version, *node, *withdrawer};
}

std::optional<LoaderAccount> read_loader(std::string_view owner, std::span<const std::uint8_t> data) {
  if (owner != kUpgradeableLoaderProgram) return std::nullopt;
  ByteReader r(data);
  const auto kind = r.u32_le();
  // The size is a minimum, since the program's code may follow the metadata. A buffer without an
  // authority still needs all 37 bytes, though option_key then reads only one.
  if (kind == kLoaderBuffer && data.size() >= kLoaderBufferMetadata) {
    auto authority = option_key(r);
    if (!authority) return std::nullopt;
    return LoaderAccount{LoaderBuffer{*authority}};
  }
  if (kind == kLoaderProgram && data.size() >= kLoaderProgramSize) {
    auto program_data = key(r);
    if (!program_data) return std::nullopt;
    return LoaderAccount{LoaderProgram{*program_data}};
  }
  if (kind == kLoaderProgramData && data.size() >= kLoaderProgramDataMetadata) {
    auto slot = r.u64_le();
    auto authority = option_key(r);
    if (!slot || !authority) return std::nullopt;
    return LoaderAccount{LoaderProgramData{*slot, *authority}};
  }
  return std::nullopt;
}

// The error texts have no subject, so they read on from whatever the caller puts before them.
Result<LookupTableAccount> read_lookup_table(std::string_view owner, std::span<const std::uint8_t> data) {
  if (owner != kLookupTableProgram) return Error::message("is not owned by the lookup-table program");
  if (data.size() < kLookupTableHeaderSize) return Error::message("is too short");
  // The state (4), deactivation slot (8), last extended slot (8), its start
  // index (1), the authority's option (1 and 32, room kept either way) and
  // two bytes of padding; the addresses follow.
  ByteReader r(data.first(kLookupTableHeaderSize));
  if (r.u32_le() != kLookupTableInitialized) return Error::message("is not initialized");
  LookupTableAccount t;
  t.deactivation_slot = *r.u64_le();
  t.last_extended_slot = *r.u64_le();
  t.last_extended_slot_start_index = *r.u8();
  const std::uint8_t has_authority = *r.u8();
  // Read whatever the flag says, because the room is there either way; it is used only when the
  // flag is 1.
  const auto authority = r.pubkey();
  if (has_authority > 1) return Error::message("has a bad header");
  if (has_authority == 1) t.authority = PublicKey(*authority);
  t.addresses = data.subspan(kLookupTableHeaderSize);
  // The size counts bytes, so 64 bytes after the header are two addresses and 70 are refused. A
  // table with only its header passes, with no addresses.
  if (t.addresses.size() % PublicKey::kSize != 0) return Error::message("has a partial address");
  return t;
}

std::optional<TokenMetadataAccount> read_token_metadata(std::string_view owner, std::span<const std::uint8_t> data) {
  if (owner != kTokenMetadataProgram) return std::nullopt;
  ByteReader r(data);
  if (r.u8() != kMetadataV1) return std::nullopt;
  auto update_authority = key(r);
  auto mint = key(r);
  if (!update_authority || !mint) return std::nullopt;
  // Only the first 65 bytes (1 + 32 + 32) are decoded; the rest is handed on as it stands.
  return TokenMetadataAccount{*update_authority, *mint, r.rest()};
}

}  // namespace tarn_core::tx
