// The System program's instructions: a little-endian u32 tag, then each
// instruction's fields.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

// Reads fields in the order they lie in the data, since the reader only hands out what comes next.
// Each make call below reads from it at most once: C++ leaves the order of function arguments
// open, so instructions with several data fields fill them in separate statements. A field cut off
// by short data stays unset instead of failing the parse.
Typed parse_system(Data data, Accounts a) {
  bytes::ByteReader r(data);
  const auto tag = r.u32_le();
  // Data shorter than four bytes gives Other without a tag; an unknown instruction reaches the
  // default case and keeps its number.
  if (!tag) return Other{Program::System, std::nullopt};
  const auto at = [a](std::size_t k) { return account_at(a, k); };
  switch (*tag) {
    case system::CreateAccount::kTag: {
      system::CreateAccount ix{at(0), at(1), r.u64_le(), {}, {}};
      ix.space = r.u64_le();
      ix.owner = key_from(r);
      return ix;
    }
    case system::Assign::kTag: return make<system::Assign>(at(0), key_from(r));
    case system::Transfer::kTag: return make<system::Transfer>(at(0), at(1), r.u64_le());
    case system::CreateAccountWithSeed::kTag: {
      // Base, seed (u64 length and its bytes), lamports, space, owner.
      system::CreateAccountWithSeed ix{at(0), at(1), key_from(r), {}, {}, {}, {}};
      // Without a whole base key the seed's place is unknown, so the rest stays unset.
      if (!ix.base) return ix;
      const auto seed_length = r.u64_le();
      // The length comes from the data itself. Comparing it as a u64 before the cast keeps a huge
      // value from being cut down to a small one, and it is what allows the result of the read to
      // be used below without a test. With a 5-byte seed the lamports start at byte 4 + 32 + 8 + 5
      // = 49.
      if (!seed_length || *seed_length > r.remaining()) return ix;
      const auto seed = r.bytes(static_cast<std::size_t>(*seed_length));
      ix.seed = std::string_view(reinterpret_cast<const char*>(seed->data()), seed->size());
      ix.lamports = r.u64_le();
      ix.space = r.u64_le();
      ix.owner = key_from(r);
      return ix;
    }
    // Nonce accounts: nonce, recent blockhashes, authority.
    case system::AdvanceNonce::kTag: return make<system::AdvanceNonce>(at(0), at(2));
    // Nonce, recipient, recent blockhashes, rent, authority.
    case system::WithdrawNonce::kTag: return make<system::WithdrawNonce>(at(0), at(1), at(4), r.u64_le());
    case system::InitializeNonce::kTag: return make<system::InitializeNonce>(at(0), key_from(r));
    case system::AuthorizeNonce::kTag: return make<system::AuthorizeNonce>(at(0), at(1), key_from(r));
    case system::Allocate::kTag: return make<system::Allocate>(at(0), r.u64_le());
    case system::AllocateWithSeed::kTag: return make<system::AllocateWithSeed>(at(0), at(1));
    case system::AssignWithSeed::kTag: return make<system::AssignWithSeed>(at(0), at(1));
    // The lamports lead this instruction's data; the seed and owner after them are not read.
    case system::TransferWithSeed::kTag: return make<system::TransferWithSeed>(at(0), at(1), at(2), r.u64_le());
    case system::UpgradeNonce::kTag: return make<system::UpgradeNonce>(at(0));
    default: return Other{Program::System, tag};
  }
}

}  // namespace tarn_core::instructions
