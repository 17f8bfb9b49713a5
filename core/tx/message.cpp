/*
 * Turns instructions into the bytes of a legacy message, lays signature slots in front of it to
 * form the wire transaction, and fills those slots through callbacks. Building starts in
 * compile_legacy_message, which orders the keys and writes header, keys, blockhash and
 * instructions; unsigned_legacy and build_signed_legacy_with wrap its result. Signing a finished
 * transaction goes the other way: the slot count is read, the message cut out and its signer keys
 * searched for the wallet. Both signing paths run fees::check_message before the callback sees the
 * message. What ties them together is that signature slot i belongs to key i.
 */
#include "core/tx/message.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/model/codec.hpp"
#include "core/tx/fees.hpp"

namespace tarn_core::tx {

namespace {

struct KeyEntry {
  PublicKey key;
  bool signer = false;
  bool writable = false;
};

// Bytes a compact-u16 takes at seven bits each: 127 takes 1, 128 takes 2, 16384 takes 3.
std::size_t compact_len(std::size_t v) { return v < 0x80 ? 1 : v < 0x4000 ? 2 : 3; }

Error too_large(std::size_t bytes) {
  return Error::message("transaction too large: " + std::to_string(bytes) + " bytes, above the " +
                        std::to_string(kMaxWireBytes) + "-byte packet limit");
}

// A count that alone cannot fit a packet, named for what it counts.
Error too_large_count(std::size_t count, std::string_view what) {
  return Error::message("transaction too large: " + std::to_string(count) + " " + std::string(what) +
                        " cannot fit the " + std::to_string(kMaxWireBytes) + "-byte packet limit");
}

// Distinct keys in first-seen order with OR-ed flags, then the payer, then
// the four classes (signer+writable, signer, writable, neither), each stable.
std::vector<KeyEntry> order_keys(const PublicKey& fee_payer, const std::vector<Instruction>& instructions) {
  std::vector<KeyEntry> seen;
  std::unordered_map<PublicKey, std::size_t> at;
  auto add = [&](const PublicKey& key, bool signer, bool writable) {
    // The map holds positions in seen, not pointers, since push_back may reallocate. A key met
    // again keeps its place and can only gain flags: read-only first and writable later ends up
    // writable.
    auto [it, fresh] = at.try_emplace(key, seen.size());
    if (fresh) {
      seen.push_back({key, signer, writable});
    } else {
      seen[it->second].signer |= signer;
      seen[it->second].writable |= writable;
    }
  };
  add(fee_payer, true, true);
  for (const auto& ix : instructions) {
    add(ix.program_id, false, false);
    for (const auto& m : ix.accounts) add(m.pubkey, m.is_signer, m.is_writable);
  }
  std::vector<KeyEntry> out;
  out.reserve(seen.size());
  // The payer was added first, so it sits at 0, and the loop below starts at 1 to avoid writing it
  // twice. For payer P, program X, read-only signer A and writable B the result is P, A, B, X.
  out.push_back(seen.front());
  // The message header stores only counts, so a reader tells a key's flags from its position.
  // Mixing the classes would give keys the wrong rights.
  auto klass = [](const KeyEntry& e) { return e.signer ? (e.writable ? 0 : 1) : (e.writable ? 2 : 3); };
  for (int c = 0; c < 4; ++c) {
    for (std::size_t i = 1; i < seen.size(); ++i) {
      if (klass(seen[i]) == c) out.push_back(seen[i]);
    }
  }
  return out;
}

// Leaves cursor just past the count, where slot 0 begins. Zero is an error, so callers may rely on
// at least one slot.
Result<std::uint16_t> read_signature_count(std::span<const std::uint8_t> wire, std::size_t& cursor) {
  auto n = compact_u16_decode(wire, cursor);
  if (!n) return n.error();
  if (*n == 0) return Error::message("transaction has no signature slots");
  return *n;
}

}  // namespace

// Returns the message alone, yet the size limit counts the signature slots too. The payer is
// always a signer, so the first byte, which the wrappers read as the slot count, is at least 1.
Result<Bytes> compile_legacy_message(const PublicKey& fee_payer, const PublicKey& recent_blockhash,
                                     const std::vector<Instruction>& instructions) {
  if (instructions.empty()) return Error::message("no instructions");
  // Counts past the packet size would need wider compact-u16 values than
  // a transaction can carry; refuse before anything is written.
  if (instructions.size() > kMaxWireBytes) {
    return too_large_count(instructions.size(), "instructions");
  }
  for (const auto& ix : instructions) {
    if (ix.data.size() > kMaxWireBytes) return too_large_count(ix.data.size(), "bytes of instruction data");
    if (ix.accounts.size() > kMaxWireBytes) return too_large_count(ix.accounts.size(), "instruction accounts");
  }

  std::vector<KeyEntry> keys = order_keys(fee_payer, instructions);
  if (keys.size() > kMaxMessageKeys) {
    return Error::message("too many accounts: " + std::to_string(keys.size()) +
                          " distinct keys, a message can hold at most " + std::to_string(kMaxMessageKeys));
  }
  // Read-only signers are counted in required as well: a payer, one read-only signer and a
  // read-only program give 2, 1, 1.
  std::size_t required = 0, readonly_signed = 0, readonly_unsigned = 0;
  for (const auto& k : keys) {
    required += k.signer;
    readonly_signed += k.signer && !k.writable;
    readonly_unsigned += !k.signer && !k.writable;
  }
  // A header count is one byte: 256 keys that all sign would not fit.
  if (required > 255) {
    return Error::message("too many signers: " + std::to_string(required) + ", a message can hold at most 255");
  }

  // Positions in the final key order; the key limit above keeps them within one byte. The at()
  // lookups below cannot miss, because order_keys took in each program id and account.
  std::unordered_map<PublicKey, std::uint8_t> index;
  for (std::size_t i = 0; i < keys.size(); ++i) index.emplace(keys[i].key, static_cast<std::uint8_t>(i));

  Bytes msg;
  msg.reserve(kMaxWireBytes);
  msg.push_back(static_cast<std::uint8_t>(required));
  msg.push_back(static_cast<std::uint8_t>(readonly_signed));
  msg.push_back(static_cast<std::uint8_t>(readonly_unsigned));
  compact_u16_encode(static_cast<std::uint16_t>(keys.size()), msg);
  for (const auto& k : keys) msg.insert(msg.end(), k.key.bytes().begin(), k.key.bytes().end());
  msg.insert(msg.end(), recent_blockhash.bytes().begin(), recent_blockhash.bytes().end());
  compact_u16_encode(static_cast<std::uint16_t>(instructions.size()), msg);
  for (const auto& ix : instructions) {
    msg.push_back(index.at(ix.program_id));
    compact_u16_encode(static_cast<std::uint16_t>(ix.accounts.size()), msg);
    for (const auto& m : ix.accounts) msg.push_back(index.at(m.pubkey));
    compact_u16_encode(static_cast<std::uint16_t>(ix.data.size()), msg);
    msg.insert(msg.end(), ix.data.begin(), ix.data.end());
  }

  std::size_t wire_size = compact_len(required) + kSignatureSize * required + msg.size();
  if (wire_size > kMaxWireBytes) return too_large(wire_size);
  return msg;
}

// The first message byte is the required signer count, so n zeroed slots give the layout and
// length of the signed form.
Result<Bytes> unsigned_legacy(const PublicKey& fee_payer, const PublicKey& recent_blockhash,
                              const std::vector<Instruction>& instructions) {
  auto msg = compile_legacy_message(fee_payer, recent_blockhash, instructions);
  if (!msg) return msg.error();
  std::uint8_t n = (*msg)[0];
  Bytes wire;
  compact_u16_encode(n, wire);
  wire.resize(wire.size() + kSignatureSize * n, 0);
  wire.insert(wire.end(), msg->begin(), msg->end());
  return wire;
}

// A blocked message or a wrong signer count is refused before the first call to sign, so neither
// yields a signature. Slots are asked for in key order: payer, other writable signers, then
// read-only signers. One failed slot drops the whole wire.
Result<Bytes> build_signed_legacy_with(const PublicKey& fee_payer, const PublicKey& recent_blockhash,
                                       const std::vector<Instruction>& instructions, std::size_t signers,
                                       const SlotSigner& sign) {
  auto msg = compile_legacy_message(fee_payer, recent_blockhash, instructions);
  if (!msg) return msg.error();
  if (auto blocked = fees::check_message(*msg)) return Error::message(*blocked);
  std::size_t required = (*msg)[0];
  if (signers != required) {
    return Error::message("need " + std::to_string(required) + " signatures, got " + std::to_string(signers));
  }
  Bytes wire;
  wire.reserve(3 + kSignatureSize * required + msg->size());
  compact_u16_encode(static_cast<std::uint16_t>(required), wire);
  for (std::size_t slot = 0; slot < required; ++slot) {
    auto sig = sign(slot, *msg);
    if (!sig) return sig.error();
    wire.insert(wire.end(), sig->begin(), sig->end());
  }
  wire.insert(wire.end(), msg->begin(), msg->end());
  return wire;
}

Result<std::vector<Pubkey>> message_signer_keys(std::span<const std::uint8_t> message, std::size_t max_count) {
  bytes::ByteReader r(message);
  // A set high bit marks a versioned message, whose version byte comes before the header; a legacy
  // message opens with the header itself.
  if (!message.empty() && (message[0] & 0x80)) r.skip(1);
  auto header = r.bytes(3);
  if (message.empty() || !header) return Error::message("transaction message truncated");
  std::size_t required = (*header)[0];
  auto key_count = compact_u16_read(r);
  if (!key_count) return key_count.error();
  // The smallest bound wins: 5 keys, 2 required signers and a max_count of 1 give 1 key.
  std::size_t count = std::min({static_cast<std::size_t>(*key_count), required, max_count});
  if (count == 0) return Error::message("transaction has no signers");
  std::vector<Pubkey> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto k = r.pubkey();
    if (!k) return Error::message("transaction keys truncated");
    keys.push_back(*k);
  }
  return keys;
}

Status sign_wire_transaction_with(Bytes& wire, const Pubkey& signer, const MessageSigner& sign) {
  std::size_t cursor = 0;
  auto n = read_signature_count(wire, cursor);
  if (!n) return n.error();
  std::size_t slots_start = cursor;
  // Must precede the slice below, whose start would otherwise lie past the end of the bytes.
  if (wire.size() - cursor < kSignatureSize * *n) return Error::message("transaction truncated");
  Bytes message(wire.begin() + static_cast<std::ptrdiff_t>(cursor + kSignatureSize * *n), wire.end());
  if (auto blocked = fees::check_message(message)) return Error::message(*blocked);
  // Capping at *n keeps the found position below the slot count, even if the header claims more
  // signers than there are slots.
  auto keys = message_signer_keys(message, *n);
  if (!keys) return keys.error();
  auto found = std::find(keys->begin(), keys->end(), signer);
  if (found == keys->end()) return Error::message("this wallet is not a signer on the swap transaction");
  std::size_t slot = static_cast<std::size_t>(found - keys->begin());
  // The callback gets the copy, and wire is not touched until the signature is in hand; that is
  // how a failure leaves it unchanged.
  auto sig = sign(message);
  if (!sig) return sig.error();
  // slot < n, and the n slots were checked to lie inside the bytes.
  std::memcpy(wire.data() + slots_start + kSignatureSize * slot, sig->data(), kSignatureSize);
  return {};
}

Result<SignedWire> sign_wire_b64_with(std::string_view wire_b64, const Pubkey& signer, const MessageSigner& sign) {
  auto wire = decode_b64(wire_b64);
  if (!wire) return wire.error();
  TARN_TRY(sign_wire_transaction_with(*wire, signer, sign));
  // Read after signing, so a signature just written to slot 0 becomes the id. If the wallet holds
  // slot 1, the id still comes from slot 0.
  auto first = first_signature(*wire);
  if (!first) return first.error();
  SignedWire out;
  out.signature = codec::base58_encode(*first);
  out.base64 = codec::base64_encode(*wire);
  // Moved last, because the base64 text above is made from the same bytes.
  out.wire = std::move(*wire);
  return out;
}

// Copies slot 0 as it stands, filled or still zero. The bytes need to reach only to the end of
// that slot; the message behind it is not looked at.
Result<Signature> first_signature(std::span<const std::uint8_t> wire) {
  std::size_t cursor = 0;
  auto n = read_signature_count(wire, cursor);
  if (!n) return n.error();
  bytes::ByteReader r(wire);
  r.skip(cursor);
  auto sig = r.bytes(kSignatureSize);
  if (!sig) return Error::message("transaction truncated");
  Signature out;
  std::memcpy(out.data(), sig->data(), kSignatureSize);
  return out;
}

}  // namespace tarn_core::tx
