// The Stake program's instructions: a little-endian u32 tag, then each
// instruction's fields.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

Typed parse_stake(Data data, Accounts a) {
  bytes::ByteReader r(data);
  const auto tag = r.u32_le();
  if (!tag) return Other{Program::Stake, std::nullopt};
  const auto at = [a](std::size_t k) { return account_at(a, k); };
  switch (*tag) {
    case 0: {
      // Stake, rent; the staker and the withdrawer in the data.
      stake::Initialize ix{at(0), key_from(r), {}};
      ix.withdrawer = key_from(r);
      return ix;
    }
    // Stake, clock, authority; the next authority in the data.
    case 1: return make<stake::Authorize>(at(0), at(2), key_from(r));
    // Stake, vote account, clock, stake history, config, authority.
    case 2: return make<stake::DelegateStake>(at(0), at(1));
    case 3: return make<stake::Split>(at(0), at(1));
    // Stake, recipient, clock, stake history, withdraw authority.
    case 4: return make<stake::Withdraw>(at(0), at(1), at(4), r.u64_le());
    case 5: return make<stake::Deactivate>(at(0));
    case 6: return make<stake::SetLockup>(at(0), at(1));
    // Into, from.
    case 7: return make<stake::Merge>(at(0), at(1));
    // Stake, base; the next authority in the data.
    case 8: return make<stake::AuthorizeWithSeed>(at(0), at(1), key_from(r));
    // Stake, rent, staker, withdrawer.
    case 9: return make<stake::InitializeChecked>(at(0), at(2), at(3));
    // Stake, clock, authority, the next authority.
    case 10: return make<stake::AuthorizeChecked>(at(0), at(1), at(2), at(3));
    // Stake, base, clock, the next authority.
    case 11: return make<stake::AuthorizeCheckedWithSeed>(at(0), at(1), at(2), at(3));
    case 12: return make<stake::SetLockupChecked>(at(0), at(1));
    case 13: return make<stake::GetMinimumDelegation>();
    case 14: return make<stake::DeactivateDelinquent>(at(0));
    case 15: return make<stake::Redelegate>(at(0));
    case 16: return make<stake::MoveStake>(at(0), at(1));
    case 17: return make<stake::MoveLamports>(at(0), at(1));
    default: return Other{Program::Stake, tag};
  }
}

}  // namespace tarn_core::instructions
