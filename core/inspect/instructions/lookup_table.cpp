// The Address Lookup Table program: a little-endian u32 tag; the table and
// its authority come first among the accounts.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

namespace {
constexpr std::uint32_t kFreeze = 1;
constexpr std::uint32_t kDeactivate = 3;
constexpr std::uint32_t kClose = 4;
}  // namespace

Typed parse_lookup_table(Data data, Accounts a) {
  bytes::ByteReader r(data);
  const auto tag = r.u32_le();
  switch (tag.value_or(~std::uint32_t{0})) {
    case kFreeze: return make<lookup_table::Freeze>(account_at(a, 0), account_at(a, 1));
    case kDeactivate: return make<lookup_table::Deactivate>(account_at(a, 0), account_at(a, 1));
    case kClose: return make<lookup_table::Close>(account_at(a, 0), account_at(a, 1), account_at(a, 2));
    default: return Other{Program::LookupTable, tag};
  }
}

}  // namespace tarn_core::instructions
