/*
 * Builds the instructions of the SPL Token, Token-2022 and Associated Token Account programs, and
 * works out how large a Token-2022 mint account must be. Each builder writes its instruction
 * number, appends the arguments in the order the program reads them, and lists the accounts in the
 * program's fixed order, so neither order may be changed. The extension initialisers go through
 * token2022, which fixes the program and passes the mint as the sole account; the other token
 * builders take the program id from the caller. Nothing is kept between calls, and the size
 * functions must count the same extensions the caller goes on to initialise.
 */
#include "core/tx/token.hpp"

#include <utility>

namespace tarn_core::tx {

namespace {

// Instruction numbers of the token programs (one byte).
constexpr std::uint8_t kSetAuthority = 6;
constexpr std::uint8_t kBurn = 8;
constexpr std::uint8_t kCloseAccount = 9;
constexpr std::uint8_t kThawAccount = 11;
constexpr std::uint8_t kTransferChecked = 12;
constexpr std::uint8_t kMintToChecked = 14;
constexpr std::uint8_t kInitializeMint2 = 20;
// This number, 32 and 35 stand alone: their arguments follow at once. The families 26, 28, 33 and
// 39 need a second byte that picks the sub-instruction.
constexpr std::uint8_t kInitializeMintCloseAuthority = 25;
constexpr std::uint8_t kTransferFeeInstructions = 26;
constexpr std::uint8_t kDefaultAccountStateInstructions = 28;
constexpr std::uint8_t kNonTransferableMint = 32;
constexpr std::uint8_t kInterestBearingInstructions = 33;
constexpr std::uint8_t kInitializePermanentDelegate = 35;
constexpr std::uint8_t kMetadataPointerInstructions = 39;
// Sub-instructions of the extension families.
constexpr std::uint8_t kExtensionInitialize = 0;
// Read only after kTransferFeeInstructions; the same byte under another family would mean
// something else.
constexpr std::uint8_t kHarvestWithheldToMint = 4;
// Belongs to the Associated Token Account program, not to an extension family. Unlike the plain
// create, it succeeds when the account already exists.
constexpr std::uint8_t kAtaCreateIdempotent = 1;

// Account layout of Token-2022: the 165-byte token-account base (a mint is
// padded to it), one account-type byte, then type-length-value extensions,
// each with a 2-byte type and a 2-byte length.
constexpr std::uint64_t kBaseWithType = 166;
constexpr std::uint64_t kTlvHeader = 4;
// Two plain 32-byte keys: the pointer's authority and the metadata address.
constexpr std::uint64_t kMetadataPointerLen = kTlvHeader + 64;
// Two authorities (64), the withheld amount (8) and two fee schedules of 18 bytes each: epoch,
// maximum fee and basis points.
constexpr std::uint64_t kTransferFeeConfigLen = kTlvHeader + 108;
constexpr std::uint64_t kMintCloseAuthorityLen = kTlvHeader + 32;
constexpr std::uint64_t kPermanentDelegateLen = kTlvHeader + 32;
// A bare marker: the header's presence is the whole extension, yet it still takes 4 bytes.
constexpr std::uint64_t kNonTransferableLen = kTlvHeader + 0;
constexpr std::uint64_t kDefaultAccountStateLen = kTlvHeader + 1;
// The rate authority (32), two 8-byte timestamps and two 2-byte rates.
constexpr std::uint64_t kInterestBearingLen = kTlvHeader + 52;
// Update authority and mint, then the length prefixes of name, symbol, URI
// and the list of additional pairs.
constexpr std::uint64_t kTokenMetadataFixed = 32 + 32 + 4 * 4;
// One length prefix for the key and one for the value of an additional pair.
constexpr std::uint64_t kMetadataPairPrefixes = 4 + 4;
// Token-2022 cannot tell an account of exactly the multisig size from a
// multisig, so it refuses that length and pads such an account by an empty
// two-byte extension type instead.
constexpr std::uint64_t kMultisigSize = 355;
constexpr std::uint64_t kExtensionTypeSize = 2;

// Writes the 32 bytes without a tag, for keys that must be present; optional ones go through
// coption_pubkey.
void put_key(Bytes& out, const Pubkey& key) { out.insert(out.end(), key.begin(), key.end()); }

// The mint is writable but does not sign, since initialising an extension needs no authority's
// signature.
Instruction token2022(const PublicKey& mint, Bytes data) {
  return {ids::kToken2022Program, {writable(mint)}, std::move(data)};
}

// The opening of an extension's Initialize with room for the rest, so the
// inserts that follow never reallocate (GCC 12 at -O2 misreads that path as
// an overflow).
Bytes extension_data(std::uint8_t extension, std::size_t rest) {
  Bytes d;
  d.reserve(2 + rest);
  d.push_back(extension);
  d.push_back(kExtensionInitialize);
  return d;
}

// Only the exact size is moved: 354 and 356 stay as they are, 355 becomes 357.
std::uint64_t adjust_for_multisig(std::uint64_t len) {
  return len == kMultisigSize ? len + kExtensionTypeSize : len;
}

// The TLV bytes of the mint before any padding.
std::uint64_t unpadded_mint_len(const MintExtensionSet& e) {
  // The metadata pointer is always counted, so a mint with no chosen extension takes 166 + 68 =
  // 234 bytes.
  std::uint64_t len = kBaseWithType + kMetadataPointerLen;
  if (e.transfer_fee) len += kTransferFeeConfigLen;
  if (e.close_authority) len += kMintCloseAuthorityLen;
  if (e.permanent_delegate) len += kPermanentDelegateLen;
  if (e.non_transferable) len += kNonTransferableLen;
  if (e.default_frozen) len += kDefaultAccountStateLen;
  if (e.interest_bearing) len += kInterestBearingLen;
  return len;
}

}  // namespace

// Gives 1 byte without a key and 33 with one, so the fields after it shift; callers append the
// result whole and never assume an offset.
Result<Bytes> coption_pubkey(OptionalKey key) {
  if (!key) return Bytes{0};
  Bytes out{1};
  put_key(out, key->bytes());
  return out;
}

// The token program is one of the address seeds as well as an account, so it must be the one that
// owns the mint; another id derives a different address.
Result<Instruction> create_associated_token_account_idempotent(const PublicKey& payer, const PublicKey& owner,
                                                               const PublicKey& mint,
                                                               const PublicKey& token_program) {
  auto ata = associated_token_key(owner, mint, token_program);
  if (!ata) return ata.error();
  return Instruction{ids::kAssociatedTokenProgram,
                     {signer_writable(payer), writable(*ata), readonly(owner), readonly(mint),
                      readonly(ids::kSystemProgram), readonly(token_program)},
                     Bytes{kAtaCreateIdempotent}};
}

Instruction token_transfer_checked(const PublicKey& source, const PublicKey& mint, const PublicKey& destination,
                                   const PublicKey& owner, std::uint64_t amount, std::uint8_t decimals,
                                   const PublicKey& token_program) {
  Bytes d{kTransferChecked};
  bytes::append_le(d, amount, 8);
  d.push_back(decimals);
  return {token_program,
          {writable(source), readonly(mint), writable(destination), signer(owner)},
          std::move(d)};
}

// The mint is writable because burning lowers its supply. This is the unchecked form, so no
// decimals follow the amount.
Instruction token_burn(const PublicKey& account, const PublicKey& mint, const PublicKey& owner,
                       std::uint64_t amount, const PublicKey& token_program) {
  Bytes d{kBurn};
  bytes::append_le(d, amount, 8);
  return {token_program, {writable(account), writable(mint), signer(owner)}, std::move(d)};
}

// The destination receives the closed account's lamports, hence writable.
Instruction token_close_account(const PublicKey& account, const PublicKey& destination, const PublicKey& owner,
                                const PublicKey& token_program) {
  return {token_program, {writable(account), writable(destination), signer(owner)},
          Bytes{kCloseAccount}};
}

Instruction token_thaw_account(const PublicKey& account, const PublicKey& mint, const PublicKey& freeze_authority,
                               const PublicKey& token_program) {
  return {token_program, {writable(account), readonly(mint), signer(freeze_authority)},
          Bytes{kThawAccount}};
}

// The data is 35 bytes without a freeze authority and 67 with one. The mint authority is mandatory
// and so untagged, while the freeze authority carries its tag. Extensions must be initialised
// before this instruction, as the program refuses them on a mint already initialised.
Result<Instruction> initialize_mint2(const PublicKey& mint, std::uint8_t decimals, const PublicKey& mint_authority,
                                     OptionalKey freeze_authority, const PublicKey& token_program) {
  const bytes::Pubkey* authority = &mint_authority.bytes();
  auto freeze = coption_pubkey(freeze_authority);
  if (!freeze) return freeze.error();
  Bytes d{kInitializeMint2, decimals};
  put_key(d, *authority);
  d.insert(d.end(), freeze->begin(), freeze->end());
  return Instruction{token_program, {writable(mint)}, std::move(d)};
}

// The mint comes first here, whereas a transfer puts the source account first. It is writable
// because its supply grows.
Instruction mint_to_checked(const PublicKey& mint, const PublicKey& destination, const PublicKey& mint_authority,
                            std::uint64_t amount, std::uint8_t decimals, const PublicKey& token_program) {
  Bytes d{kMintToChecked};
  bytes::append_le(d, amount, 8);
  d.push_back(decimals);
  return {token_program, {writable(mint), writable(destination), signer(mint_authority)},
          std::move(d)};
}

// The account may be a mint or a token account; authority_type says which of its authorities
// changes. The type byte precedes the optional key, so the data is 3 bytes when the authority is
// given up and 35 when it is replaced.
Result<Instruction> set_authority(const PublicKey& account, const PublicKey& current_authority,
                                  OptionalKey new_authority, std::uint8_t authority_type,
                                  const PublicKey& token_program) {
  auto next = coption_pubkey(new_authority);
  if (!next) return next.error();
  Bytes d{kSetAuthority, authority_type};
  d.insert(d.end(), next->begin(), next->end());
  return Instruction{token_program, {writable(account), signer(current_authority)}, std::move(d)};
}

// No account signs: anyone may move withheld fees into the mint, because they stay under the
// withdraw authority's control.
Instruction harvest_withheld_to_mint(const PublicKey& mint, const PublicKey& source,
                                     const PublicKey& token_program) {
  return {token_program, {writable(mint), writable(source)},
          Bytes{kTransferFeeInstructions, kHarvestWithheldToMint}};
}

Result<Instruction> initialize_metadata_pointer(const PublicKey& mint, const PublicKey& authority,
                                                const PublicKey& metadata_address) {
  const bytes::Pubkey* auth = &authority.bytes();
  const bytes::Pubkey* address = &metadata_address.bytes();
  Bytes d = extension_data(kMetadataPointerInstructions, 32 + 32);
  put_key(d, *auth);
  put_key(d, *address);
  return token2022(mint, std::move(d));
}

// Both authorities are optional and tagged, so the data runs from 14 to 78 bytes; the reserve
// covers the longest case. A fee of 250 basis points (2.5 percent) is written as FA 00, and
// maximum_fee caps the fee of one transfer in base units.
Result<Instruction> initialize_transfer_fee_config(const PublicKey& mint, OptionalKey config_authority,
                                                   OptionalKey withdraw_authority, std::uint16_t basis_points,
                                                   std::uint64_t maximum_fee) {
  auto config = coption_pubkey(config_authority);
  if (!config) return config.error();
  auto withdraw = coption_pubkey(withdraw_authority);
  if (!withdraw) return withdraw.error();
  Bytes d = extension_data(kTransferFeeInstructions, 2 * (1 + 32) + 2 + 8);
  d.insert(d.end(), config->begin(), config->end());
  d.insert(d.end(), withdraw->begin(), withdraw->end());
  bytes::append_le(d, basis_points, 2);
  bytes::append_le(d, maximum_fee, 8);
  return token2022(mint, std::move(d));
}

// There is no sub-instruction byte, so extension_data is not used: the optional key follows the
// number directly.
Result<Instruction> initialize_mint_close_authority(const PublicKey& mint, OptionalKey close_authority) {
  auto close = coption_pubkey(close_authority);
  if (!close) return close.error();
  Bytes d{kInitializeMintCloseAuthority};
  d.insert(d.end(), close->begin(), close->end());
  return token2022(mint, std::move(d));
}

// The delegate is mandatory, so its key is written without a tag, 33 bytes in all.
Result<Instruction> initialize_permanent_delegate(const PublicKey& mint, const PublicKey& delegate) {
  const bytes::Pubkey* key = &delegate.bytes();
  Bytes d{kInitializePermanentDelegate};
  put_key(d, *key);
  return token2022(mint, std::move(d));
}

Instruction initialize_non_transferable_mint(const PublicKey& mint) {
  return token2022(mint, Bytes{kNonTransferableMint});
}

Instruction initialize_default_account_state(const PublicKey& mint, std::uint8_t state) {
  return token2022(mint, Bytes{kDefaultAccountStateInstructions, kExtensionInitialize, state});
}

Result<Instruction> initialize_interest_bearing(const PublicKey& mint, const PublicKey& rate_authority,
                                                std::int16_t rate_basis_points) {
  const bytes::Pubkey* key = &rate_authority.bytes();
  Bytes d = extension_data(kInterestBearingInstructions, 32 + 2);
  put_key(d, *key);
  // The rate may be negative; the cast keeps its two's complement bits, so -50 is written as CE
  // FF.
  bytes::append_le(d, static_cast<std::uint16_t>(rate_basis_points), 2);
  return token2022(mint, std::move(d));
}

// The account must be created with exactly this length, since initialize_mint2 fails when it
// differs from what the initialised extensions need. Transfer fee, non-transferable and
// default-frozen together give 234 + 112 + 4 + 5 = 355, which is padded to 357.
std::uint64_t token_2022_mint_create_space(const MintExtensionSet& extensions) {
  return adjust_for_multisig(unpadded_mint_len(extensions));
}

// Text is counted in bytes, not characters, so the strings must be the very ones later written.
// With no chosen extension and 37 bytes of text in all, 234 + 4 + 80 + 37 = 355, padded to 357.
std::uint64_t token_2022_mint_rent_space(const MintExtensionSet& extensions, std::string_view name,
                                         std::string_view symbol, std::string_view uri,
                                         const std::vector<MetadataPair>& additional) {
  // The metadata is appended after the extensions actually in use, so a pad
  // the bare mint needed does not count; the grown account is padded anew.
  std::uint64_t len = unpadded_mint_len(extensions) + kTlvHeader + kTokenMetadataFixed + name.size() +
                      symbol.size() + uri.size();
  // The pair ("k", "value") adds 8 + 1 + 5 = 14 bytes.
  for (const auto& [key, value] : additional) len += kMetadataPairPrefixes + key.size() + value.size();
  return adjust_for_multisig(len);
}

}  // namespace tarn_core::tx
