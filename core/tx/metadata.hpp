#pragma once
// Token names, symbols and URIs: the Token Metadata program's account beside
// an SPL Token mint, and the token-metadata interface that Token-2022 keeps
// inside the mint itself.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/tx/tx.hpp"
#include "core/tx/token.hpp"

namespace tarn_core::tx {

// Field selector of the token-metadata interface's UpdateField.
enum class MetadataField : std::uint8_t { Name = 0, Symbol = 1, Uri = 2, Key = 3 };

// Upper limits of the Token Metadata program's record, in bytes.
inline constexpr std::size_t kMaxMetadataName = 32;
inline constexpr std::size_t kMaxMetadataSymbol = 10;
inline constexpr std::size_t kMaxMetadataUri = 200;

// Appends the DataV2 record: the texts cut to their limits on a character
// boundary, no seller fee, no creators, collection or uses.
void push_data_v2(Bytes& out, std::string_view name, std::string_view symbol, std::string_view uri);

// --- Token Metadata program (the account derived from the mint) -------------

Result<Instruction> create_metadata_account_v3(const PublicKey& mint, const PublicKey& mint_authority,
                                               const PublicKey& payer, const PublicKey& update_authority,
                                               std::string_view name, std::string_view symbol,
                                               std::string_view uri, bool is_mutable);
// Replaces the texts; an absent flag leaves mutability as it is.
Result<Instruction> update_metadata_account_v2(const PublicKey& mint, const PublicKey& update_authority,
                                               std::string_view name, std::string_view symbol,
                                               std::string_view uri, std::optional<bool> is_mutable);
// Makes the metadata immutable, for good.
Result<Instruction> revoke_metaplex_mutable(const PublicKey& mint, const PublicKey& update_authority);

// The texts a Token Metadata account holds, its padding of NUL bytes removed.
struct MetaplexTexts {
  std::string name;
  std::string symbol;
  std::string uri;
};
// Reads them from the account's data (key, update authority, mint, then the
// three strings); an error when the data is not such a record.
Result<MetaplexTexts> read_metaplex_texts(std::span<const std::uint8_t> data);

// --- token-metadata interface of Token-2022 (the mint is the metadata account) --

// Texts are written whole.
Instruction initialize_token_metadata(const PublicKey& mint, const PublicKey& update_authority,
                                      const PublicKey& mint_authority, std::string_view name,
                                      std::string_view symbol, std::string_view uri);
// The key is written only for MetadataField::Key (an absent key as "").
Instruction update_token_metadata_field(const PublicKey& mint, const PublicKey& update_authority,
                                        MetadataField field, std::optional<std::string_view> key,
                                        std::string_view value);
// No new authority freezes the metadata.
Result<Instruction> update_token_metadata_authority(const PublicKey& mint, const PublicKey& current_authority,
                                                    OptionalKey new_authority);

}  // namespace tarn_core::tx
