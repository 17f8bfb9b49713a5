// The Token and Token-2022 programs' instructions: a one-byte tag, then each
// instruction's fields. Token-2022 keeps Token's layouts and adds its
// extensions' instructions; both are read alike.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

namespace {

enum Tag : std::uint8_t {
  kInitializeMint = 0,
  kInitializeAccount = 1,
  kTransfer = 3,
  kApprove = 4,
  kRevoke = 5,
  kSetAuthority = 6,
  kMintTo = 7,
  kBurn = 8,
  kCloseAccount = 9,
  kFreezeAccount = 10,
  kThawAccount = 11,
  kTransferChecked = 12,
  kApproveChecked = 13,
  kMintToChecked = 14,
  kBurnChecked = 15,
  kInitializeAccount2 = 16,
  kSyncNative = 17,
  kInitializeAccount3 = 18,
  kInitializeMint2 = 20,
  kTransferFeeExtension = 26,
};

// The transfer-fee extension's own instructions, in the byte after its tag.
enum TransferFeeTag : std::uint8_t {
  kTransferCheckedWithFee = 1,
  kWithdrawWithheldTokensFromMint = 2,
  kWithdrawWithheldTokensFromAccounts = 3,
};

// A COption<Pubkey> tag: 0 none, 1 a key follows.
constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kSome = 1;

Typed transfer_fee(bytes::ByteReader& r, Accounts a) {
  const auto at = [a](std::size_t k) { return account_at(a, k); };
  switch (r.u8().value_or(0xFF)) {
    // Source, mint, destination, authority; amount, decimals, fee.
    case kTransferCheckedWithFee: {
      token::TransferCheckedWithFee ix{at(0), at(1), at(2), at(3), r.u64_le(), {}, {}};
      if (ix.amount) ix.decimals = r.u8();
      if (ix.decimals) ix.fee = r.u64_le();
      return ix;
    }
    // Mint, destination, authority.
    case kWithdrawWithheldTokensFromMint: return make<token::WithdrawWithheldTokensFromMint>(at(0), at(1), at(2));
    case kWithdrawWithheldTokensFromAccounts: return make<token::WithdrawWithheldTokensFromAccounts>(at(0), at(1), at(2));
    default: return Other{Program::Token, kTransferFeeExtension};
  }
}

}  // namespace

Typed parse_token(Data data, Accounts a) {
  bytes::ByteReader r(data);
  const auto tag = r.u8();
  if (!tag) return Other{Program::Token, std::nullopt};
  const auto at = [a](std::size_t k) { return account_at(a, k); };
  switch (*tag) {
    // Mint, rent; decimals and the mint authority in the data.
    case kInitializeMint: {
      token::InitializeMint ix{at(0), r.u8(), {}};
      ix.mint_authority = key_from(r);
      return ix;
    }
    case kInitializeMint2: {
      token::InitializeMint2 ix{{at(0), r.u8(), {}}};
      ix.mint_authority = key_from(r);
      return ix;
    }
    // Account, mint, owner, rent.
    case kInitializeAccount: return make<token::InitializeAccount>(at(0), at(1), at(2));
    // Account, mint; the owner in the data.
    case kInitializeAccount2: return make<token::InitializeAccount2>(at(0), at(1), key_from(r));
    case kInitializeAccount3: return token::InitializeAccount3{{at(0), at(1), key_from(r)}};
    case kTransfer: return make<token::Transfer>(at(0), at(1), at(2), r.u64_le());
    case kApprove: return make<token::Approve>(at(0), at(1), at(2), r.u64_le());
    case kRevoke: return make<token::Revoke>(at(0), at(1));
    case kSetAuthority: {
      // Account or mint, its authority; the authority type and a
      // COption<Pubkey> for the next authority.
      token::SetAuthority ix{at(0), at(1), r.u8(), false, {}};
      const auto option = r.u8();
      ix.given_up = option == kNone;
      if (option == kSome) ix.new_authority = key_from(r);
      return ix;
    }
    case kMintTo: return make<token::MintTo>(at(0), at(1), at(2), r.u64_le());
    case kBurn: return make<token::Burn>(at(0), at(1), at(2), r.u64_le());
    case kCloseAccount: return make<token::CloseAccount>(at(0), at(1), at(2));
    case kFreezeAccount: return make<token::FreezeAccount>(at(0), at(1), at(2));
    case kThawAccount: return make<token::ThawAccount>(at(0), at(1), at(2));
    case kTransferChecked: {
      token::TransferChecked ix{at(0), at(1), at(2), at(3), r.u64_le(), {}};
      if (ix.amount) ix.decimals = r.u8();
      return ix;
    }
    case kApproveChecked: {
      token::ApproveChecked ix{at(0), at(1), at(2), at(3), r.u64_le(), {}};
      if (ix.amount) ix.decimals = r.u8();
      return ix;
    }
    case kMintToChecked: {
      token::MintToChecked ix{at(0), at(1), at(2), r.u64_le(), {}};
      if (ix.amount) ix.decimals = r.u8();
      return ix;
    }
    case kBurnChecked: {
      token::BurnChecked ix{at(0), at(1), at(2), r.u64_le(), {}};
      if (ix.amount) ix.decimals = r.u8();
      return ix;
    }
    case kSyncNative: return make<token::SyncNative>(at(0));
    case kTransferFeeExtension: return transfer_fee(r, a);
    default: return Other{Program::Token, tag};
  }
}

}  // namespace tarn_core::instructions
