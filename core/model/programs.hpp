#pragma once
// The program and sysvar ids the wallet knows, as base58 text: their one
// home. The builders' and readers' key forms (tx::ids) and every list of
// known programs name these.
#include <array>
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
// The swap service's router programs: the aggregator (three versions), its
// RFQ order engine and the two outside routers it quotes.
inline constexpr std::string_view kJupiterV6Program = "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4";
inline constexpr std::string_view kJupiterV4Program = "JUP4Fb2cqiRUcaTHdrPC8h2gNsA2ETXiPDD33WcGuJB";
inline constexpr std::string_view kJupiterV3Program = "JUP3c2Uh3WA4Ng34tw6kPd2G4C5BB21Xo36Je1s32Ph";
inline constexpr std::string_view kJupiterZProgram = "61DFfeTKM7trxYcPQCM78bJ794ddZprZpAwAnLiwTpYH";
inline constexpr std::string_view kDflowProgram = "DF1ow4tspfHX9JwWJsAb9epbkA8hmpSEAtxXy1V27QBH";
inline constexpr std::string_view kOkxProgram = "6m2CDdhRgxpH4WjvdzxAYbGxwdGUz5MziiL5jek2kBma";
// Signature-verifying precompiles.
inline constexpr std::string_view kEd25519Program = "Ed25519SigVerify111111111111111111111111111";
inline constexpr std::string_view kSecp256k1Program = "KeccakSecp256k11111111111111111111111111111";
inline constexpr std::string_view kSecp256r1Program = "Secp256r1SigVerify1111111111111111111111111";
// Sysvars.
inline constexpr std::string_view kRentSysvar = "SysvarRent111111111111111111111111111111111";
inline constexpr std::string_view kClockSysvar = "SysvarC1ock11111111111111111111111111111111";
inline constexpr std::string_view kRecentBlockhashesSysvar = "SysvarRecentB1ockHashes11111111111111111111";
inline constexpr std::string_view kStakeHistorySysvar = "SysvarStakeHistory1111111111111111111111111";

// A program and the name people know it by.
struct NamedProgram {
  std::string_view id;
  std::string_view name;
};

// The routers a swap order may give the wallet's signature to, each with the
// name the Swap page gives it. Their code is the swap service's own; no other
// program the wallet cannot read gets its signature.
inline constexpr std::array<NamedProgram, 6> kSwapRouters = {{
    {kJupiterV6Program, "Metis"},
    {kJupiterV4Program, "Metis"},
    {kJupiterV3Program, "Metis"},
    {kJupiterZProgram, "JupiterZ"},
    {kDflowProgram, "Dflow"},
    {kOkxProgram, "OKX"},
}};

// The programs the review reads besides the aggregator's own: an instruction
// of any other is one the wallet does not know.
inline constexpr std::array<std::string_view, 10> kReadPrograms = {
    kSystemProgram,    kComputeBudgetProgram, kTokenProgram,  kToken2022Program,         kAssociatedTokenProgram,
    kMemoProgram,      kMemoV1Program,        kStakeProgram,  kUpgradeableLoaderProgram, kLookupTableProgram,
};

struct ProgramIds {
  // Either the SPL Token or the Token-2022 program.
  static constexpr bool is_token_program(std::string_view id) {
    return id == kTokenProgram || id == kToken2022Program;
  }
  static constexpr bool is_token_2022(std::string_view id) { return id == kToken2022Program; }
};

}  // namespace tarn_core::programs
