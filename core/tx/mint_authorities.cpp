/*
 * Lists who holds power over a mint: the mint and freeze authorities of the base layout first,
 * then those named by its extensions in their stored order. Each extension is looked up by type in
 * kAuthorityExtensions, whose roles say how many keys to read from the start of its value.
 */
#include "core/tx/mint_authorities.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarn_core::tx {

namespace {

// A Token-2022 extension whose value starts with authorities, each an
// optional key written as 32 bytes, all zero for none. Extensions not listed
// name no authority.
struct AuthorityExtension {
  std::uint16_t type;
  // In the order the keys are stored; nullptr ends the list early.
  const char* roles[2];
};
// The 14 must grow with the list, or a further entry will not compile.
constexpr std::array<AuthorityExtension, 14> kAuthorityExtensions = {{
    {mint_extension::kTransferFeeConfig, {"transfer fee", "withheld withdraw"}},
    {mint_extension::kMintCloseAuthority, {"close", nullptr}},
    {mint_extension::kConfidentialTransferMint, {"confidential transfer", nullptr}},
    {mint_extension::kInterestBearingConfig, {"interest rate", nullptr}},
    {mint_extension::kPermanentDelegate, {"permanent delegate", nullptr}},
    {mint_extension::kTransferHook, {"transfer hook", nullptr}},
    {mint_extension::kConfidentialTransferFee, {"confidential transfer fee", nullptr}},
    {mint_extension::kMetadataPointer, {"metadata pointer", nullptr}},
    {mint_extension::kTokenMetadata, {"metadata update", nullptr}},
    {mint_extension::kGroupPointer, {"group pointer", nullptr}},
    {mint_extension::kTokenGroup, {"group update", nullptr}},
    {mint_extension::kGroupMemberPointer, {"group member pointer", nullptr}},
    {mint_extension::kScaledUiAmount, {"scaled amount", nullptr}},
    {mint_extension::kPausable, {"pause", nullptr}},
}};

}  // namespace

std::vector<MintAuthority> mint_authorities(const MintLayout& mint) {
  std::vector<MintAuthority> out;
  if (mint.mint_authority) out.push_back({"mint", *mint.mint_authority});
  if (mint.freeze_authority) out.push_back({"freeze", *mint.freeze_authority});
  constexpr bytes::Pubkey kNone{};
  for (const auto& extension : mint.extensions) {
    const auto found = std::find_if(kAuthorityExtensions.begin(), kAuthorityExtensions.end(),
                                    [&](const AuthorityExtension& e) { return e.type == extension.type; });
    if (found == kAuthorityExtensions.end()) continue;
    bytes::ByteReader r(extension.value);
    for (const char* role : found->roles) {
      if (!role) break;
      const auto key = r.pubkey();
      // A value too short for its keys ends this extension only; keys already found stay in the
      // result.
      if (!key) break;
      // An unset key is still read past, so with no transfer fee authority the withheld withdraw
      // key correctly comes from bytes 32 to 63.
      if (*key != kNone) out.push_back({role, *key});
    }
  }
  return out;
}

}  // namespace tarn_core::tx
