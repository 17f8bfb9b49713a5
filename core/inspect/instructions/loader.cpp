// The upgradeable loader's instructions: a little-endian u32 tag, then each
// instruction's fields.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

namespace {
constexpr std::uint32_t kUpgrade = 3;
constexpr std::uint32_t kSetAuthority = 4;
constexpr std::uint32_t kClose = 5;
constexpr std::uint32_t kExtendProgram = 6;
constexpr std::uint32_t kSetAuthorityChecked = 7;
constexpr std::uint32_t kExtendProgramChecked = 9;
}  // namespace

Typed parse_loader(Data data, Accounts a) {
  bytes::ByteReader r(data);
  const auto tag = r.u32_le();
  const auto at = [a](std::size_t k) { return account_at(a, k); };
  switch (tag.value_or(~std::uint32_t{0})) {
    // Program data, program, buffer, spill, rent, clock, authority.
    case kUpgrade: return make<loader::Upgrade>(at(0), at(1), at(2), at(3), at(6));
    // Account, its authority, the next authority (none: nobody).
    case kSetAuthority: return make<loader::SetAuthority>(at(0), at(1), at(2));
    case kSetAuthorityChecked: return make<loader::SetAuthorityChecked>(at(0), at(1), at(2));
    // Account, recipient, authority, program.
    case kClose: return make<loader::Close>(at(0), at(1), at(2), at(3));
    // Program data, program, System program, payer.
    case kExtendProgram: return make<loader::ExtendProgram>(at(0), at(1), at(3), r.u32_le());
    // Program data, program, authority, System program, payer.
    case kExtendProgramChecked: return make<loader::ExtendProgramChecked>(at(0), at(1), at(2), at(4), r.u32_le());
    default: return Other{Program::Loader, tag};
  }
}

}  // namespace tarn_core::instructions
