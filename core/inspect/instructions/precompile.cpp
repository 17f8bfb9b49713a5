// The signature-checking precompiles (ed25519, secp256k1, secp256r1). The fee
// guard reads the same count when it judges what a message costs.
#include "core/inspect/instructions/instructions.hpp"
#include "core/tx/fees.hpp"

namespace tarn_core::instructions {

Typed parse_precompile(const tx::PublicKey& program_id, Data data) {
  return precompile::Verify{fees::declared_signatures(program_id, data)};
}

}  // namespace tarn_core::instructions
