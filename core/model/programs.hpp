#pragma once
// The program and sysvar ids the wallet knows, as base58 text: their one
// home. The builders' and readers' key forms (tx::ids) and every list of
// known programs name these.
#include <string_view>

namespace tarn_core::programs {

inline constexpr std::string_view kSystemProgram = "11111111111111111111111111111111";
inline constexpr std::string_view kComputeBudgetProgram = "ComputeBudget111111111111111111111111111111";
inline constexpr std::string_view kMemoProgram = "MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr";
inline constexpr std::string_view kMemoV1Program = "Memo1UhkJRfHyvLMcVucJwxXeuD728EqVDDwQDxFMNo";
inline constexpr std::string_view kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr std::string_view kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
inline constexpr std::string_view kAssociatedTokenProgram = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
inline constexpr std::string_view kTokenMetadataProgram = "metaqbxxUerdq28cj1RbAWkYQm3ybzjb6a8bt518x1s";
inline constexpr std::string_view kStakeProgram = "Stake11111111111111111111111111111111111111";
inline constexpr std::string_view kStakeConfig = "StakeConfig11111111111111111111111111111111";
inline constexpr std::string_view kVoteProgram = "Vote111111111111111111111111111111111111111";
inline constexpr std::string_view kLookupTableProgram = "AddressLookupTab1e1111111111111111111111111";
// The loaders a program may live under.
inline constexpr std::string_view kUpgradeableLoaderProgram = "BPFLoaderUpgradeab1e11111111111111111111111";
inline constexpr std::string_view kBpfLoaderProgram = "BPFLoader1111111111111111111111111111111111";
inline constexpr std::string_view kBpfLoader2Program = "BPFLoader2111111111111111111111111111111111";
inline constexpr std::string_view kLoaderV4Program = "LoaderV411111111111111111111111111111111111";
// The swap service's router programs.
inline constexpr std::string_view kJupiterV6Program = "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4";
inline constexpr std::string_view kJupiterV4Program = "JUP4Fb2cqiRUcaTHdrPC8h2gNsA2ETXiPDD33WcGuJB";
inline constexpr std::string_view kJupiterV3Program = "JUP3c2Uh3WA4Ng34tw6kPd2G4C5BB21Xo36Je1s32Ph";
// Signature-verifying precompiles.
inline constexpr std::string_view kEd25519Program = "Ed25519SigVerify111111111111111111111111111";
inline constexpr std::string_view kSecp256k1Program = "KeccakSecp256k11111111111111111111111111111";
inline constexpr std::string_view kSecp256r1Program = "Secp256r1SigVerify1111111111111111111111111";
// Sysvars.
inline constexpr std::string_view kRentSysvar = "SysvarRent111111111111111111111111111111111";
inline constexpr std::string_view kClockSysvar = "SysvarC1ock11111111111111111111111111111111";
inline constexpr std::string_view kRecentBlockhashesSysvar = "SysvarRecentB1ockHashes11111111111111111111";
inline constexpr std::string_view kStakeHistorySysvar = "SysvarStakeHistory1111111111111111111111111";

struct ProgramIds {
  // Either the SPL Token or the Token-2022 program.
  static constexpr bool is_token_program(std::string_view id) {
    return id == kTokenProgram || id == kToken2022Program;
  }
  static constexpr bool is_token_2022(std::string_view id) { return id == kToken2022Program; }
};

}  // namespace tarn_core::programs
