#pragma once
// Legacy message compilation and transaction signing. Signatures always come
// from a caller's signer callback, and every one passes the vault's fee guard
// first.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tx/tx.hpp"

namespace tarn_core::tx {

// Signs the message for signature slot `slot` (0, 1, ...).
using SlotSigner = std::function<Result<Signature>(std::size_t slot, std::span<const std::uint8_t> message)>;
// Signs a foreign transaction's message.
using MessageSigner = std::function<Result<Signature>(std::span<const std::uint8_t> message)>;

// Refuses more than 256 distinct keys and a transaction above the packet size
// rather than wrap an index or a count. The blockhash is 32 bytes like a key.
Result<Bytes> compile_legacy_message(const PublicKey& fee_payer, const PublicKey& recent_blockhash,
                                     const std::vector<Instruction>& instructions);
// The wire form with every signature slot zeroed (for simulation).
Result<Bytes> unsigned_legacy(const PublicKey& fee_payer, const PublicKey& recent_blockhash,
                              const std::vector<Instruction>& instructions);
Result<Bytes> build_signed_legacy_with(const PublicKey& fee_payer, const PublicKey& recent_blockhash,
                                       const std::vector<Instruction>& instructions, std::size_t signers,
                                       const SlotSigner& sign);

// The leading required signer keys of a legacy or version-0 message.
Result<std::vector<Pubkey>> message_signer_keys(std::span<const std::uint8_t> message, std::size_t max_count);
// Signs the slot of `signer` in place; other slots stay as they are. On
// failure the bytes are unchanged.
Status sign_wire_transaction_with(Bytes& wire, const Pubkey& signer, const MessageSigner& sign);

struct SignedWire {
  std::string signature;  // the first slot in base58: the transaction's id
  std::string base64;
  Bytes wire;
};
Result<SignedWire> sign_wire_b64_with(std::string_view wire_b64, const Pubkey& signer, const MessageSigner& sign);
Result<Signature> first_signature(std::span<const std::uint8_t> wire);

}  // namespace tarn_core::tx
