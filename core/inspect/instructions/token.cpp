// The Token and Token-2022 programs' instructions: a one-byte tag, then each
// instruction's fields. Token-2022 keeps Token's layouts and adds its
// extensions' instructions; both are read alike.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

namespace {

constexpr std::uint8_t kTransferFeeExtension = token::TransferCheckedWithFee::kTag;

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
    case token::InitializeMint::kTag: {
      token::InitializeMint ix{at(0), r.u8(), {}};
      ix.mint_authority = key_from(r);
      return ix;
    }
    case token::InitializeMint2::kTag: {
      token::InitializeMint2 ix{{at(0), r.u8(), {}}};
      ix.mint_authority = key_from(r);
      return ix;
    }
    // Account, mint, owner, rent.
    case token::InitializeAccount::kTag: return make<token::InitializeAccount>(at(0), at(1), at(2));
    // Account, mint; the owner in the data.
    case token::InitializeAccount2::kTag: return make<token::InitializeAccount2>(at(0), at(1), key_from(r));
    case token::InitializeAccount3::kTag: return token::InitializeAccount3{{at(0), at(1), key_from(r)}};
    case token::Transfer::kTag: return make<token::Transfer>(at(0), at(1), at(2), r.u64_le());
    case token::Approve::kTag: return make<token::Approve>(at(0), at(1), at(2), r.u64_le());
    case token::Revoke::kTag: return make<token::Revoke>(at(0), at(1));
    case token::SetAuthority::kTag: {
      // Account or mint, its authority; the authority type and a
      // COption<Pubkey> for the next authority.
      token::SetAuthority ix{at(0), at(1), r.u8(), false, {}};
      const auto option = r.u8();
      ix.given_up = option == kNone;
      if (option == kSome) ix.new_authority = key_from(r);
      return ix;
    }
    case token::MintTo::kTag: return make<token::MintTo>(at(0), at(1), at(2), r.u64_le());
    case token::Burn::kTag: return make<token::Burn>(at(0), at(1), at(2), r.u64_le());
    case token::CloseAccount::kTag: return make<token::CloseAccount>(at(0), at(1), at(2));
    case token::FreezeAccount::kTag: return make<token::FreezeAccount>(at(0), at(1), at(2));
    case token::ThawAccount::kTag: return make<token::ThawAccount>(at(0), at(1), at(2));
    case token::TransferChecked::kTag: {
      token::TransferChecked ix{at(0), at(1), at(2), at(3), r.u64_le(), {}};
      if (ix.amount) ix.decimals = r.u8();
      return ix;
    }
    case token::ApproveChecked::kTag: {
      token::ApproveChecked ix{at(0), at(1), at(2), at(3), r.u64_le(), {}};
      if (ix.amount) ix.decimals = r.u8();
      return ix;
    }
    case token::MintToChecked::kTag: {
      token::MintToChecked ix{at(0), at(1), at(2), r.u64_le(), {}};
      if (ix.amount) ix.decimals = r.u8();
      return ix;
    }
    case token::BurnChecked::kTag: {
      token::BurnChecked ix{at(0), at(1), at(2), r.u64_le(), {}};
      if (ix.amount) ix.decimals = r.u8();
      return ix;
    }
    case token::SyncNative::kTag: return make<token::SyncNative>(at(0));
    case kTransferFeeExtension: return transfer_fee(r, a);
    default: return Other{Program::Token, tag};
  }
}

}  // namespace tarn_core::instructions
