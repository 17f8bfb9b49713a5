#pragma once
// Message bytes written by hand for the parser and resolver tests, so each
// test can break exactly one part.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/tx/tx.hpp"

namespace tarn_test {

using tarn_core::bytes::Bytes;
using tarn_core::bytes::Pubkey;
namespace tx = tarn_core::tx;

// A key of n: its first byte n, its last 7.
inline Pubkey key_n(std::uint8_t n) {
  Pubkey k{};
  k[0] = n;
  k[31] = 7;
  return k;
}
inline std::string text_n(std::uint8_t n) { return tx::encode_pubkey(key_n(n)); }
inline tx::PublicKey pk_n(std::uint8_t n) { return tx::PublicKey(key_n(n)); }

struct Msg {
  Bytes b;
  Msg& u8(std::uint8_t v) { b.push_back(v); return *this; }
  Msg& cu16(std::uint16_t v) { tx::compact_u16_encode(v, b); return *this; }
  Msg& key(const Pubkey& k) { b.insert(b.end(), k.begin(), k.end()); return *this; }
  Msg& raw(const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
  Msg& vec(const Bytes& v) { return cu16(static_cast<std::uint16_t>(v.size())).raw(v); }
};

struct Lookup {
  std::uint8_t table;
  Bytes writable = {};
  Bytes readonly = {};
};

// Header (1, 0, 1); keys 1..k; one instruction calling the last key with the
// given account indexes; an optional lookup section (version 0).
inline Bytes message(std::uint8_t keys, Bytes accounts, std::optional<std::vector<Lookup>> lookups = std::nullopt) {
  Msg m;
  if (lookups) m.u8(0x80);
  m.u8(1).u8(0).u8(1).cu16(keys);
  for (std::uint8_t i = 1; i <= keys; ++i) m.key(key_n(i));
  m.key(key_n(200));  // blockhash
  m.cu16(1).u8(static_cast<std::uint8_t>(keys - 1)).vec(accounts).vec({9, 9});
  if (lookups) {
    m.cu16(static_cast<std::uint16_t>(lookups->size()));
    for (const auto& l : *lookups) m.key(key_n(l.table)).vec(l.writable).vec(l.readonly);
  }
  return m.b;
}

}  // namespace tarn_test
