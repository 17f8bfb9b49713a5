#pragma once
// The one instruction model every builder, compiler and decoder shares, the
// text and byte forms of public keys, Solana's compact-u16 length form and
// program-derived addresses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/model/programs.hpp"
#include "core/tx/inline_vec.hpp"
#include "core/tx/public_key.hpp"

namespace tarn_core::tx {

using bytes::Bytes;
using bytes::Pubkey;
inline constexpr std::size_t kSignatureSize = 64;
using Signature = std::array<std::uint8_t, kSignatureSize>;

inline constexpr std::size_t kMaxWireBytes = 1232;   // one Solana packet
inline constexpr std::size_t kMaxMessageKeys = 256;  // indexes are single bytes

// Program and sysvar ids the builders write, as base58 text (their home is
// core/model/programs.hpp).
inline constexpr std::string_view kSystemProgram = programs::kSystemProgram;
inline constexpr std::string_view kComputeBudgetProgram = programs::kComputeBudgetProgram;
inline constexpr std::string_view kMemoProgram = programs::kMemoProgram;
inline constexpr std::string_view kTokenProgram = programs::kTokenProgram;
inline constexpr std::string_view kToken2022Program = programs::kToken2022Program;
inline constexpr std::string_view kAssociatedTokenProgram = programs::kAssociatedTokenProgram;
inline constexpr std::string_view kTokenMetadataProgram = programs::kTokenMetadataProgram;
inline constexpr std::string_view kStakeProgram = programs::kStakeProgram;
inline constexpr std::string_view kStakeConfig = programs::kStakeConfig;
inline constexpr std::string_view kRentSysvar = programs::kRentSysvar;
inline constexpr std::string_view kClockSysvar = programs::kClockSysvar;
inline constexpr std::string_view kRecentBlockhashesSysvar = programs::kRecentBlockhashesSysvar;
inline constexpr std::string_view kStakeHistorySysvar = programs::kStakeHistorySysvar;

// Programs the readers of other people's transactions name besides those.
inline constexpr std::string_view kMemoV1Program = programs::kMemoV1Program;
inline constexpr std::string_view kVoteProgram = programs::kVoteProgram;
inline constexpr std::string_view kUpgradeableLoaderProgram = programs::kUpgradeableLoaderProgram;
inline constexpr std::string_view kJupiterV6Program = programs::kJupiterV6Program;
inline constexpr std::string_view kLookupTableProgram = programs::kLookupTableProgram;
// Signature-verifying precompiles: each signature they declare is charged like
// one of the transaction's own.
inline constexpr std::string_view kEd25519Program = programs::kEd25519Program;
inline constexpr std::string_view kSecp256k1Program = programs::kSecp256k1Program;
inline constexpr std::string_view kSecp256r1Program = programs::kSecp256r1Program;

// The same ids as keys, for the model, the parser and the review.
namespace ids {
inline constexpr PublicKey kSystemProgram = PublicKey::known(tx::kSystemProgram);
inline constexpr PublicKey kComputeBudgetProgram = PublicKey::known(tx::kComputeBudgetProgram);
inline constexpr PublicKey kMemoProgram = PublicKey::known(tx::kMemoProgram);
inline constexpr PublicKey kTokenProgram = PublicKey::known(tx::kTokenProgram);
inline constexpr PublicKey kToken2022Program = PublicKey::known(tx::kToken2022Program);
inline constexpr PublicKey kAssociatedTokenProgram = PublicKey::known(tx::kAssociatedTokenProgram);
inline constexpr PublicKey kTokenMetadataProgram = PublicKey::known(tx::kTokenMetadataProgram);
inline constexpr PublicKey kStakeProgram = PublicKey::known(tx::kStakeProgram);
inline constexpr PublicKey kStakeConfig = PublicKey::known(tx::kStakeConfig);
inline constexpr PublicKey kRentSysvar = PublicKey::known(tx::kRentSysvar);
inline constexpr PublicKey kClockSysvar = PublicKey::known(tx::kClockSysvar);
inline constexpr PublicKey kRecentBlockhashesSysvar = PublicKey::known(tx::kRecentBlockhashesSysvar);
inline constexpr PublicKey kStakeHistorySysvar = PublicKey::known(tx::kStakeHistorySysvar);
inline constexpr PublicKey kMemoV1Program = PublicKey::known(tx::kMemoV1Program);
inline constexpr PublicKey kVoteProgram = PublicKey::known(tx::kVoteProgram);
inline constexpr PublicKey kUpgradeableLoaderProgram = PublicKey::known(tx::kUpgradeableLoaderProgram);
inline constexpr PublicKey kJupiterV6Program = PublicKey::known(tx::kJupiterV6Program);
inline constexpr PublicKey kJupiterV4Program = PublicKey::known(programs::kJupiterV4Program);
inline constexpr PublicKey kJupiterV3Program = PublicKey::known(programs::kJupiterV3Program);
inline constexpr PublicKey kLookupTableProgram = PublicKey::known(programs::kLookupTableProgram);
inline constexpr PublicKey kBpfLoaderProgram = PublicKey::known(programs::kBpfLoaderProgram);
inline constexpr PublicKey kBpfLoader2Program = PublicKey::known(programs::kBpfLoader2Program);
inline constexpr PublicKey kLoaderV4Program = PublicKey::known(programs::kLoaderV4Program);
inline constexpr PublicKey kEd25519Program = PublicKey::known(tx::kEd25519Program);
inline constexpr PublicKey kSecp256k1Program = PublicKey::known(tx::kSecp256k1Program);
inline constexpr PublicKey kSecp256r1Program = PublicKey::known(tx::kSecp256r1Program);
}  // namespace ids

// One account of an instruction.
struct AccountMeta {
  PublicKey pubkey;
  bool is_signer = false;
  bool is_writable = false;

  bool operator==(const AccountMeta&) const = default;
};

// Accounts and data are held in place up to a size most instructions stay
// within, so that building or resolving one does not allocate.
struct Instruction {
  PublicKey program_id;
  InlineVec<AccountMeta, 4> accounts;  // in the program's order; repeats allowed
  InlineVec<std::uint8_t, 24> data;

  bool operator==(const Instruction&) const = default;
};

// The four flag kinds the builders use.
inline AccountMeta signer_writable(const PublicKey& key) { return {key, true, true}; }
inline AccountMeta writable(const PublicKey& key) { return {key, false, true}; }
inline AccountMeta signer(const PublicKey& key) { return {key, true, false}; }
inline AccountMeta readonly(const PublicKey& key) { return {key, false, false}; }

// Appends the short-vector length form (1 to 3 bytes).
void compact_u16_encode(std::uint16_t value, Bytes& out);
// The one reader of a compact-u16 length: reads the value at `cursor` and
// moves the cursor past every byte read, also when the read fails. Only the
// minimal form of a value up to 65535 is read ("compact-u16 truncated",
// "invalid compact-u16", "non-minimal compact-u16", "compact-u16 over 65535").
Result<std::uint16_t> compact_u16_decode(std::span<const std::uint8_t> data, std::size_t& cursor);
// The same over the shared cursor; on failure the reader's position is unspecified.
Result<std::uint16_t> compact_u16_read(bytes::ByteReader& reader);

// Base58 of exactly 32 bytes, else InvalidAddress. The text is not trimmed.
Result<Pubkey> decode_pubkey(std::string_view text);
// A blockhash as a node or a request writes it: 32 bytes of Base58, else the
// message "invalid blockhash".
Result<PublicKey> parse_blockhash(std::string_view text);
std::string encode_pubkey(std::span<const std::uint8_t, 32> key);

struct ProgramAddress {
  Pubkey address;
  std::uint8_t bump = 0;
};

// Searches bumps 255 down to 0 for a digest off the ed25519 curve.
Result<ProgramAddress> find_program_address(const std::vector<Bytes>& seeds, const Pubkey& program_id);
// Owner's associated token account for the mint under the given token program.
Result<std::string> associated_token_address(std::string_view owner, std::string_view mint,
                                             std::string_view token_program);
Result<std::string> metaplex_metadata_pda(std::string_view mint);
// The same over keys.
Result<PublicKey> associated_token_key(const PublicKey& owner, const PublicKey& mint, const PublicKey& token_program);
Result<PublicKey> metaplex_metadata_key(const PublicKey& mint);

// Base64 of a wire transaction or message as it arrives in text: surrounding
// white space and a missing "=" fill are tolerated.
Result<Bytes> decode_b64(std::string_view text);

}  // namespace tarn_core::tx
