/*
 * Builds the instructions that create, change or freeze a token's name, symbol and URI, and reads
 * those texts back from a metadata account. Two encodings live side by side. The Token Metadata
 * program takes a one-byte instruction number, has its texts cut to size by push_data_v2, and acts
 * on an account whose key is derived from the mint; if that derivation fails, the builder returns
 * its error. Token-2022 takes an eight-byte discriminator and whole texts, and acts on the mint
 * itself. Both write text with put_string, and take_string is its counterpart for reading.
 */
#include "core/tx/metadata.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/tx/accounts.hpp"

namespace tarn_core::tx {

namespace {

// Instruction numbers of the Token Metadata program (one byte).
constexpr std::uint8_t kUpdateMetadataAccountV2 = 15;
constexpr std::uint8_t kCreateMetadataAccountV3 = 33;

// Discriminators the token-metadata interface publishes.
constexpr std::array<std::uint8_t, 8> kInitialize = {0xD2, 0xE1, 0x1E, 0xA2, 0x58, 0xB8, 0x4D, 0x8D};
constexpr std::array<std::uint8_t, 8> kUpdateField = {0xDD, 0xE9, 0x31, 0x2D, 0xB5, 0xCA, 0xDC, 0xC8};
constexpr std::array<std::uint8_t, 8> kUpdateAuthority = {0xD7, 0xE4, 0xA6, 0xE4, 0x54, 0x64, 0x56, 0x7B};

// Borsh option tags: kSome is followed by the value, kNone by nothing.
constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kSome = 1;

// Borsh string: u32 length, then the bytes.
void put_string(Bytes& out, std::string_view text) {
  // The length counts bytes, low byte first: "SOL" becomes 3, 0, 0, 0 and then its three letters.
  bytes::append_le(out, static_cast<std::uint32_t>(text.size()), 4);
  out.insert(out.end(), text.begin(), text.end());
}

// The longest prefix of at most `limit` bytes that does not split a character.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[limit] exists, since shorter texts have already returned. UTF-8 continuation bytes have
  // the form 10xxxxxx, so stepping back stops at a lead byte, which is left out too: nine letters
  // and a two-byte character at limit 10 leave the nine letters.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Data that opens with a discriminator. Made from it rather than inserted
// into an empty vector, which GCC 12 at -O2 misreads as an overflow.
Bytes with_discriminator(const std::array<std::uint8_t, 8>& d) { return Bytes(d.begin(), d.end()); }

// One Borsh string, moved past; nothing when it runs off the data.
std::optional<std::string> take_string(bytes::ByteReader& r, std::size_t limit) {
  auto length = r.u32_le();
  // The limit is tested before the bytes are taken, so a corrupt length cannot cause a large copy.
  if (!length || *length > limit) return std::nullopt;
  auto bytes = r.bytes(*length);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // "AB" and three NULs give 1 + 1, which keeps two bytes. When the text is all NULs,
  // find_last_not_of returns npos, npos + 1 wraps to 0 and the whole string goes.
  text.erase(text.find_last_not_of('\0') + 1);
  return text;
}

}  // namespace

Result<MetaplexTexts> read_metaplex_texts(std::span<const std::uint8_t> data) {
  auto record = read_token_metadata(kTokenMetadataProgram, data);
  if (!record) return Error::message("not a token metadata record");
  bytes::ByteReader r(record->rest);
  // The program pads its texts to these sizes.
  auto name = take_string(r, 4 * kMaxMetadataName);
  // Each text starts where the one before it ended, so a failed read stops the chain, and testing
  // uri alone covers all three. The accepted lengths go up to 128, 40 and 800 bytes.
  auto symbol = name ? take_string(r, 4 * kMaxMetadataSymbol) : std::nullopt;
  auto uri = symbol ? take_string(r, 4 * kMaxMetadataUri) : std::nullopt;
  if (!uri) return Error::message("token metadata record is cut short");
  return MetaplexTexts{std::move(*name), std::move(*symbol), std::move(*uri)};
}

void push_data_v2(Bytes& out, std::string_view name, std::string_view symbol, std::string_view uri) {
  put_string(out, cut(name, kMaxMetadataName));
  put_string(out, cut(symbol, kMaxMetadataSymbol));
  put_string(out, cut(uri, kMaxMetadataUri));
  // The fee is a plain two-byte number without an option tag, while the three absent options after
  // it take one tag byte each.
  out.push_back(0);  // seller fee in basis points (u16)
  out.push_back(0);
  out.push_back(kNone);  // creators
  out.push_back(kNone);  // collection
  out.push_back(kNone);  // uses
}

Result<Instruction> create_metadata_account_v3(const PublicKey& mint, const PublicKey& mint_authority,
                                               const PublicKey& payer, const PublicKey& update_authority,
                                               std::string_view name, std::string_view symbol,
                                               std::string_view uri, bool is_mutable) {
  auto metadata = metaplex_metadata_key(mint);
  if (!metadata) return metadata.error();
  // Braces make a vector holding this one byte; parentheses would make that many zero bytes.
  Bytes d{kCreateMetadataAccountV3};
  push_data_v2(d, name, symbol, uri);
  d.push_back(is_mutable ? 1 : 0);
  d.push_back(kNone);  // collection details
  // The program tells accounts apart by position, so their order is part of the format. The mint
  // authority and the payer sign; the update authority is merely named.
  return Instruction{ids::kTokenMetadataProgram,
                     {writable(*metadata), readonly(mint), signer(mint_authority),
                      signer_writable(payer), readonly(update_authority), readonly(ids::kSystemProgram),
                      readonly(ids::kRentSysvar)},
                     std::move(d)};
}

Result<Instruction> update_metadata_account_v2(const PublicKey& mint, const PublicKey& update_authority,
                                               std::string_view name, std::string_view symbol,
                                               std::string_view uri, std::optional<bool> is_mutable) {
  auto metadata = metaplex_metadata_key(mint);
  if (!metadata) return metadata.error();
  // kSome announces the record that push_data_v2 appends next.
  Bytes d{kUpdateMetadataAccountV2, kSome};
  push_data_v2(d, name, symbol, uri);
  d.push_back(kNone);  // update authority unchanged
  d.push_back(kNone);  // primary sale unchanged
  // An absent flag writes the single byte 0, true writes 1, 1 and false writes 1, 0.
  if (is_mutable) {
    d.push_back(kSome);
    d.push_back(*is_mutable ? 1 : 0);
  } else {
    d.push_back(kNone);
  }
  return Instruction{ids::kTokenMetadataProgram, {writable(*metadata), signer(update_authority)},
                     std::move(d)};
}

// Does not go through update_metadata_account_v2, which always writes texts and would need the
// current ones passed in to keep them.
Result<Instruction> revoke_metaplex_mutable(const PublicKey& mint, const PublicKey& update_authority) {
  auto metadata = metaplex_metadata_key(mint);
  if (!metadata) return metadata.error();
  // No new data, no new authority, primary sale unchanged, mutable set to false.
  Bytes d{kUpdateMetadataAccountV2, kNone, kNone, kNone, kSome, 0};
  return Instruction{ids::kTokenMetadataProgram, {writable(*metadata), signer(update_authority)},
                     std::move(d)};
}

// The mint is listed twice, first as the writable metadata account and then as the mint being
// described. The mint authority has to sign, the update authority does not.
Instruction initialize_token_metadata(const PublicKey& mint, const PublicKey& update_authority,
                                      const PublicKey& mint_authority, std::string_view name,
                                      std::string_view symbol, std::string_view uri) {
  Bytes d = with_discriminator(kInitialize);
  put_string(d, name);
  put_string(d, symbol);
  put_string(d, uri);
  return {ids::kToken2022Program,
          {writable(mint), readonly(update_authority), readonly(mint), signer(mint_authority)},
          std::move(d)};
}

Instruction update_token_metadata_field(const PublicKey& mint, const PublicKey& update_authority,
                                        MetadataField field, std::optional<std::string_view> key,
                                        std::string_view value) {
  Bytes d = with_discriminator(kUpdateField);
  d.push_back(static_cast<std::uint8_t>(field));
  // For the other fields the selector byte says it all, and an extra string here would be taken
  // for the value.
  if (field == MetadataField::Key) put_string(d, key.value_or(std::string_view()));
  put_string(d, value);
  return {ids::kToken2022Program, {writable(mint), signer(update_authority)}, std::move(d)};
}

Result<Instruction> update_token_metadata_authority(const PublicKey& mint, const PublicKey& current_authority,
                                                    OptionalKey new_authority) {
  Pubkey next{};  // all zero: no authority
  if (new_authority) next = new_authority->bytes();
  // The data is always 8 + 32 = 40 bytes: the key carries no option tag, so clearing the authority
  // still writes all 32 bytes.
  Bytes d = with_discriminator(kUpdateAuthority);
  d.insert(d.end(), next.begin(), next.end());
  return Instruction{ids::kToken2022Program, {writable(mint), signer(current_authority)}, std::move(d)};
}

}  // namespace tarn_core::tx
