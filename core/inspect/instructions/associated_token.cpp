// The Associated Token program: payer, the account, its owner, the mint. An
// empty instruction is a Create, as the program reads it.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

namespace {
constexpr std::uint8_t kCreate = 0;
constexpr std::uint8_t kCreateIdempotent = 1;
}  // namespace

Typed parse_associated_token(Data data, Accounts a) {
  bytes::ByteReader r(data);
  const std::uint8_t tag = r.u8().value_or(kCreate);
  if (tag != kCreate && tag != kCreateIdempotent) return Other{Program::AssociatedToken, tag};
  return make<associated_token::Create>(account_at(a, 0), account_at(a, 1), account_at(a, 2), account_at(a, 3),
                                  tag == kCreateIdempotent);
}

}  // namespace tarn_core::instructions
