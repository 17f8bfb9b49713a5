/*
 * Converts lengths, keys and Base64 text between their wire and text forms, and derives program
 * addresses. A derivation hashes the seeds with a falling bump until on_curve rejects the digest
 * as a curve point; the associated-token and metadata helpers only choose the seeds, and their
 * text versions parse, call the key versions and print the result. Failures come back as Result
 * errors, and the only shared state is the set of curve constants, built once on first use.
 */
#include "core/tx/tx.hpp"

#include <openssl/bn.h>
#include <sodium.h>

#include <cstring>
#include <memory>

#include "core/model/codec.hpp"
#include "core/model/text.hpp"

namespace tarn_core::tx {

// Writes seven bits per byte, lowest first, with the top bit set while more follow. 127 is 7F, 300
// is AC 02 and 65535 is FF FF 03.
void compact_u16_encode(std::uint16_t value, Bytes& out) {
  std::uint32_t v = value;
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

Result<std::uint16_t> compact_u16_decode(std::span<const std::uint8_t> data, std::size_t& cursor) {
  // The runtime accepts exactly one form per value: a zero last byte after a
  // continuation (80 00), a value past 16 bits and a fourth byte are refused
  // here too, so every reader of a length agrees with the chain on it.
  std::uint32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    if (cursor >= data.size()) return Error::message("compact-u16 truncated");
    // The cursor moves before the byte is judged, so a refused byte counts as read.
    const std::uint8_t b = data[cursor++];
    const bool more = (b & 0x80) != 0;
    if (i == 2 && more) return Error::message("invalid compact-u16");
    // The first byte is exempt, as a lone 00 is the proper form of zero.
    if (i > 0 && !more && b == 0) return Error::message("non-minimal compact-u16");
    value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if (!more) {
      // Three bytes carry 21 bits, so this can happen: FF FF 04 is 81919.
      if (value > 0xFFFF) return Error::message("compact-u16 over 65535");
      return static_cast<std::uint16_t>(value);
    }
  }
  return Error::message("invalid compact-u16");  // not reached
}

Result<std::uint16_t> compact_u16_read(bytes::ByteReader& reader) {
  auto rest = reader.rest();
  std::size_t cursor = 0;
  auto v = compact_u16_decode(rest, cursor);
  // Skips exactly the bytes the decoder took, also when it failed.
  reader.skip(cursor);
  return v;
}

Result<Pubkey> decode_pubkey(std::string_view text) {
  auto key = PublicKey::parse(text);
  if (!key) return key.error();
  return key->bytes();
}

Result<PublicKey> parse_blockhash(std::string_view text) {
  auto key = PublicKey::parse(text);
  if (!key) return Error::message("invalid blockhash");
  return *key;
}

std::string encode_pubkey(std::span<const std::uint8_t, 32> key) { return codec::base58_encode_public(key); }

namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct CurveConstants {
  Bn p, d, half;  // field prime, curve constant d, (p - 1) / 2
};

// The function-local static is initialised once even under concurrent first calls, and is only
// read afterwards.
const CurveConstants& curve() {
  static const CurveConstants c = [] {
    CurveConstants k;
    // With a null pointer BN_hex2bn allocates the number itself; raw is cleared again below so
    // that the second call does not overwrite p, which k.p now owns.
    BIGNUM* raw = nullptr;
    BN_hex2bn(&raw, "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
    k.p.reset(raw);
    raw = nullptr;
    BN_hex2bn(&raw, "52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
    k.d.reset(raw);
    k.half.reset(BN_dup(k.p.get()));
    BN_sub_word(k.half.get(), 1);
    BN_rshift1(k.half.get(), k.half.get());
    return k;
  }();
  return c;
}

// Whether 32 bytes decompress to an Edwards25519 point, as the runtime decides
// it: y is read with its top bit cleared (a non-canonical y reduces mod p), and
// the point exists exactly when (y^2 - 1) / (d y^2 + 1) is a square. The
// denominator never vanishes because -1/d is not a square.
bool on_curve(const std::uint8_t* digest) {
  const auto& k = curve();
  std::uint8_t le[32];
  std::memcpy(le, digest, 32);
  // The top bit holds the sign of x and is no part of y.
  le[31] &= 0x7F;
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn y(BN_lebin2bn(le, 32, nullptr)), y2(BN_new()), u(BN_new()), v(BN_new()), t(BN_new()), r(BN_new());
  BN_nnmod(y.get(), y.get(), k.p.get(), ctx.get());
  BN_mod_sqr(y2.get(), y.get(), k.p.get(), ctx.get());
  BN_copy(u.get(), y2.get());
  BN_sub_word(u.get(), 1);  // y2 < p, so y2 - 1 may be -1: normalised below
  BN_nnmod(u.get(), u.get(), k.p.get(), ctx.get());
  BN_mod_mul(v.get(), k.d.get(), y2.get(), k.p.get(), ctx.get());
  BN_add_word(v.get(), 1);
  BN_nnmod(v.get(), v.get(), k.p.get(), ctx.get());
  // u / v and u * v differ by the square v^2, so one is a square exactly when the other is; the
  // product spares a modular inversion.
  BN_mod_mul(t.get(), u.get(), v.get(), k.p.get(), ctx.get());
  // Zero means y is 1 or -1, where x = 0 is a valid point. The power below would give 0, not 1, so
  // this case is settled first.
  if (BN_is_zero(t.get())) return true;
  // Euler's criterion: t^((p - 1) / 2) is 1 for a non-zero square and p - 1 otherwise.
  BN_mod_exp(r.get(), t.get(), k.half.get(), k.p.get(), ctx.get());
  return BN_is_one(r.get());
}

constexpr std::string_view kPdaMarker = "ProgramDerivedAddress";

}  // namespace

// The hash order is seeds, bump, program id, marker, and must match the runtime's. Seeds are
// joined without lengths, so "ab", "c" and "a", "bc" give the same address. The first hit from 255
// down is the canonical bump.
Result<ProgramAddress> find_program_address(const std::vector<Bytes>& seeds, const Pubkey& program_id) {
  for (int bump = 255; bump >= 0; --bump) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    for (const auto& s : seeds) crypto_hash_sha256_update(&st, s.data(), s.size());
    std::uint8_t b = static_cast<std::uint8_t>(bump);
    crypto_hash_sha256_update(&st, &b, 1);
    crypto_hash_sha256_update(&st, program_id.data(), program_id.size());
    crypto_hash_sha256_update(&st, reinterpret_cast<const std::uint8_t*>(kPdaMarker.data()), kPdaMarker.size());
    ProgramAddress out;
    crypto_hash_sha256_final(&st, out.address.data());
    // An address off the curve has no private key, so only the program can sign for it.
    if (!on_curve(out.address.data())) {
      out.bump = b;
      return out;
    }
  }
  return Error::message("unable to find program address");
}

Result<PublicKey> associated_token_key(const PublicKey& owner, const PublicKey& mint,
                                       const PublicKey& token_program) {
  const auto& o = owner.bytes();
  const auto& t = token_program.bytes();
  const auto& m = mint.bytes();
  // The seed order is owner, token program, mint, unlike the parameter order; swapping them
  // derives another address.
  std::vector<Bytes> seeds{Bytes(o.begin(), o.end()), Bytes(t.begin(), t.end()), Bytes(m.begin(), m.end())};
  auto pda = find_program_address(seeds, ids::kAssociatedTokenProgram.bytes());
  if (!pda) return pda.error();
  return PublicKey(pda->address);
}

Result<PublicKey> metaplex_metadata_key(const PublicKey& mint) {
  const auto& meta_program = ids::kTokenMetadataProgram.bytes();
  const auto& m = mint.bytes();
  // The metadata program's id serves twice, as the second seed and as the deriving program.
  std::vector<Bytes> seeds{bytes::to_bytes("metadata"), Bytes(meta_program.begin(), meta_program.end()),
                           Bytes(m.begin(), m.end())};
  auto pda = find_program_address(seeds, meta_program);
  if (!pda) return pda.error();
  return PublicKey(pda->address);
}

Result<std::string> associated_token_address(std::string_view owner, std::string_view mint,
                                             std::string_view token_program) {
  auto o = PublicKey::parse(owner);
  if (!o) return o.error();
  auto m = PublicKey::parse(mint);
  if (!m) return m.error();
  auto t = PublicKey::parse(token_program);
  if (!t) return t.error();
  auto key = associated_token_key(*o, *m, *t);
  if (!key) return key.error();
  return key->text();
}

Result<std::string> metaplex_metadata_pda(std::string_view mint) {
  auto m = PublicKey::parse(mint);
  if (!m) return m.error();
  auto key = metaplex_metadata_key(*m);
  if (!key) return key.error();
  return key->text();
}

Result<Bytes> decode_b64(std::string_view text) {
  std::string t = text::trim(text);
  while (t.size() % 4 != 0) t.push_back('=');
  // "QUI" is filled to "QUI=" and decodes to the two bytes of "AB".
  return codec::base64_decode(t);
}

}  // namespace tarn_core::tx
