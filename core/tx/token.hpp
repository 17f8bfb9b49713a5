#pragma once
// Instructions of the two token programs (SPL Token and Token-2022) and the
// Associated Token Account program, the Token-2022 mint extensions the token
// studio offers, and the mint sizes those extensions need. The general
// builders take the token program id, so one builder serves both programs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tx/accounts.hpp"  // the token programs' account layouts
#include "core/tx/tx.hpp"

namespace tarn_core::tx {

// A key the token programs read as optional.
using OptionalKey = std::optional<PublicKey>;

// Authority types of SetAuthority (Token-2022 defines more after these).
inline constexpr std::uint8_t kAuthorityMintTokens = 0;
inline constexpr std::uint8_t kAuthorityFreezeAccount = 1;
inline constexpr std::uint8_t kAuthorityAccountOwner = 2;
inline constexpr std::uint8_t kAuthorityCloseAccount = 3;

// The Token-2022 extensions a new mint may carry besides its metadata pointer.
struct MintExtensionSet {
  bool transfer_fee = false;
  bool close_authority = false;
  bool permanent_delegate = false;
  bool non_transferable = false;
  bool default_frozen = false;
  bool interest_bearing = false;

  bool operator==(const MintExtensionSet&) const = default;
};

// One additional metadata entry: key and value.
using MetadataPair = std::pair<std::string, std::string>;

// --- general token instructions ---------------------------------------------

// CreateIdempotent: the owner's associated token account for the mint, made
// only when it does not exist yet.
Result<Instruction> create_associated_token_account_idempotent(const PublicKey& payer, const PublicKey& owner,
                                                               const PublicKey& mint,
                                                               const PublicKey& token_program);
Instruction token_transfer_checked(const PublicKey& source, const PublicKey& mint, const PublicKey& destination,
                                   const PublicKey& owner, std::uint64_t amount, std::uint8_t decimals,
                                   const PublicKey& token_program);
Instruction token_burn(const PublicKey& account, const PublicKey& mint, const PublicKey& owner,
                       std::uint64_t amount, const PublicKey& token_program);
Instruction token_close_account(const PublicKey& account, const PublicKey& destination, const PublicKey& owner,
                                const PublicKey& token_program);
Instruction token_thaw_account(const PublicKey& account, const PublicKey& mint, const PublicKey& freeze_authority,
                               const PublicKey& token_program);
Result<Instruction> initialize_mint2(const PublicKey& mint, std::uint8_t decimals, const PublicKey& mint_authority,
                                     OptionalKey freeze_authority, const PublicKey& token_program);
Instruction mint_to_checked(const PublicKey& mint, const PublicKey& destination, const PublicKey& mint_authority,
                            std::uint64_t amount, std::uint8_t decimals, const PublicKey& token_program);
// No new authority gives up the authority for good.
Result<Instruction> set_authority(const PublicKey& account, const PublicKey& current_authority,
                                  OptionalKey new_authority, std::uint8_t authority_type,
                                  const PublicKey& token_program);
// Moves the transfer fees withheld in a token account into its mint.
Instruction harvest_withheld_to_mint(const PublicKey& mint, const PublicKey& source,
                                     const PublicKey& token_program);

// --- Token-2022 mint extensions (issued before initialize_mint2) -------------

Result<Instruction> initialize_metadata_pointer(const PublicKey& mint, const PublicKey& authority,
                                                const PublicKey& metadata_address);
Result<Instruction> initialize_transfer_fee_config(const PublicKey& mint, OptionalKey config_authority,
                                                   OptionalKey withdraw_authority, std::uint16_t basis_points,
                                                   std::uint64_t maximum_fee);
Result<Instruction> initialize_mint_close_authority(const PublicKey& mint, OptionalKey close_authority);
Result<Instruction> initialize_permanent_delegate(const PublicKey& mint, const PublicKey& delegate);
Instruction initialize_non_transferable_mint(const PublicKey& mint);
Instruction initialize_default_account_state(const PublicKey& mint, std::uint8_t state);
Result<Instruction> initialize_interest_bearing(const PublicKey& mint, const PublicKey& rate_authority,
                                                std::int16_t rate_basis_points);

// --- optional keys and sizes ------------------------------------------

// The tagged form: 00, or 01 and the 32 key bytes.
Result<Bytes> coption_pubkey(OptionalKey key);

// Bytes to allocate for a Token-2022 mint with its metadata pointer and the
// chosen extensions.
std::uint64_t token_2022_mint_create_space(const MintExtensionSet& extensions);
// Bytes the same mint reaches once its token-metadata entry is initialised;
// the mint account is funded for this size up front.
std::uint64_t token_2022_mint_rent_space(const MintExtensionSet& extensions, std::string_view name,
                                         std::string_view symbol, std::string_view uri,
                                         const std::vector<MetadataPair>& additional);

}  // namespace tarn_core::tx
