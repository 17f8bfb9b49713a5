#include "core/tx/parse.hpp"

#include <algorithm>
#include <cstring>

#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

namespace {

// The position of the first key equal to an earlier one. Sorting views of the
// 32-byte keys beats hashing their texts, and needs no text at all.
std::optional<std::size_t> first_repeat(const std::vector<const std::uint8_t*>& keys) {
  std::vector<std::uint16_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  auto compare = [&](std::uint16_t a, std::uint16_t b) { return std::memcmp(keys[a], keys[b], 32); };
  std::sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) {
    int c = compare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::optional<std::size_t> first;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (compare(order[i - 1], order[i]) == 0 && (!first || order[i] < *first)) first = order[i];
  }
  return first;
}

// A compact-u16 count of one byte, as nearly every count in a message is;
// false (nothing read) for any other.
bool short_count(bytes::ByteReader& reader, std::uint16_t& out) {
  auto rest = reader.rest();
  if (rest.empty() || rest[0] >= 0x80) return false;
  out = rest[0];
  reader.skip(1);
  return true;
}

}  // namespace

Outcome<std::span<const std::uint8_t>> take(bytes::ByteReader& reader, std::size_t n, std::string_view what) {
  auto b = reader.bytes(n);
  if (!b) return fail(std::string(what) + " truncated");
  return *b;
}

Outcome<std::uint16_t> cu16(bytes::ByteReader& reader) {
  // A message's counts are nearly always one byte.
  if (auto rest = reader.rest(); !rest.empty() && rest[0] < 0x80) {
    reader.skip(1);
    return rest[0];
  }
  auto v = tx::compact_u16_read(reader);
  if (!v) return fail(v.error().text());
  return *v;
}

Outcome<tx::PublicKey> key_at(bytes::ByteReader& reader, std::string_view what) {
  auto k = reader.pubkey();
  if (!k) return fail(std::string(what) + " truncated");
  return tx::PublicKey(*k);
}

std::size_t ParsedMessage::loaded_count() const {
  std::size_t n = 0;
  for (const auto& l : lookups) n += l.writable.size() + l.readonly.size();
  return n;
}

Outcome<WireParts> split_wire(std::span<const std::uint8_t> wire) {
  if (wire.size() > tx::kMaxWireBytes) return fail("transaction larger than a Solana packet");
  bytes::ByteReader r(wire);
  auto count = cu16(r);
  if (!count) return fail(count.error());
  // 64 × 65,535 fits easily in size_t; the comparison below bounds the view.
  std::size_t end = r.pos() + tx::kSignatureSize * *count;
  if (*count == 0 || end >= wire.size()) return fail("transaction truncated");
  return WireParts{*count, wire.subspan(end)};
}

Outcome<ParsedMessage> parse_message(std::span<const std::uint8_t> message) {
  if (message.empty()) return fail("empty message");
  if (message.size() > tx::kMaxWireBytes) return fail("message larger than a Solana packet");
  bytes::ByteReader r(message);
  ParsedMessage m;
  if (message[0] & 0x80) {
    std::uint8_t v = message[0] & 0x7F;
    if (v != 0) return fail("unknown transaction version " + std::to_string(v));
    m.version = 0;
    r.skip(1);
  }

  auto header = take(r, 3, "header");
  if (!header) return fail(header.error());
  m.num_required_signatures = (*header)[0];
  m.num_readonly_signed = (*header)[1];
  m.num_readonly_unsigned = (*header)[2];

  auto key_count = cu16(r);
  if (!key_count) return fail(key_count.error());
  // Keys are checked as bytes and encoded once each; the count is bounded by
  // the message size, so the views cannot outnumber what the input holds.
  std::vector<const std::uint8_t*> raw_keys;
  raw_keys.reserve(std::min<std::size_t>(*key_count, r.remaining() / 32));
  bool keys_truncated = false;
  for (std::size_t i = 0; i < *key_count; ++i) {
    auto key = r.bytes(32);
    if (!key) {
      keys_truncated = true;
      break;
    }
    raw_keys.push_back(key->data());
  }
  // A repeated key is reported before a truncation that follows it.
  if (auto dup = first_repeat(raw_keys)) {
    return fail("duplicate account key " + tx::encode_pubkey(std::span<const std::uint8_t, 32>(raw_keys[*dup], 32)));
  }
  if (keys_truncated) return fail("account keys truncated");
  m.account_keys.reserve(raw_keys.size());
  for (const auto* key : raw_keys) m.account_keys.emplace_back(std::span<const std::uint8_t, 32>(key, 32));

  const std::size_t keys = m.account_keys.size();
  if (m.num_required_signatures == 0 || m.num_required_signatures > keys) return fail("bad header: signer count");
  if (!(m.num_readonly_signed < m.num_required_signatures &&
        keys - m.num_required_signatures >= m.num_readonly_unsigned)) {
    return fail("bad header: readonly counts");
  }

  auto blockhash = key_at(r, "blockhash");
  if (!blockhash) return fail(blockhash.error());
  m.recent_blockhash = *blockhash;

  auto ix_count = cu16(r);
  if (!ix_count) return fail(ix_count.error());
  // Each instruction takes at least three bytes: never reserve past the input.
  m.instructions.reserve(std::min<std::size_t>(*ix_count, r.remaining() / 3));
  // The instructions are most of a message: read with nothing built but on
  // a failure, whose texts are those of take() and cu16().
  for (std::size_t i = 0; i < *ix_count; ++i) {
    auto program = r.u8();
    if (!program) return fail("instruction truncated");
    if (*program >= keys) return fail("instruction program id is not a static account key");
    std::uint16_t n_accounts = 0;
    if (!short_count(r, n_accounts)) {
      auto n = cu16(r);
      if (!n) return fail(n.error());
      n_accounts = *n;
    }
    auto accounts = r.bytes(n_accounts);
    if (!accounts) return fail("instruction accounts truncated");
    std::uint16_t n_data = 0;
    if (!short_count(r, n_data)) {
      auto n = cu16(r);
      if (!n) return fail(n.error());
      n_data = *n;
    }
    auto data = r.bytes(n_data);
    if (!data) return fail("instruction data truncated");
    CompiledIx& ix = m.instructions.emplace_back();
    ix.program_index = *program;
    ix.accounts.assign(*accounts);
    ix.data.assign(*data);
  }

  if (m.version) {
    auto lookup_count = cu16(r);
    if (!lookup_count) return fail(lookup_count.error());
    for (std::size_t i = 0; i < *lookup_count; ++i) {
      LookupRef l;
      auto table = key_at(r, "lookup table key");
      if (!table) return fail(table.error());
      l.table = *table;
      auto n_w = cu16(r);
      if (!n_w) return fail(n_w.error());
      auto w = take(r, *n_w, "lookup writable indexes");
      if (!w) return fail(w.error());
      l.writable.assign(*w);
      auto n_r = cu16(r);
      if (!n_r) return fail(n_r.error());
      auto ro = take(r, *n_r, "lookup readonly indexes");
      if (!ro) return fail(ro.error());
      l.readonly.assign(*ro);
      if (l.writable.empty() && l.readonly.empty()) return fail("lookup table " + l.table.text() + " has no indexes");
      m.lookups.push_back(std::move(l));
    }
  }

  if (!r.at_end()) return fail(std::to_string(r.remaining()) + " trailing bytes after the message");

  const std::size_t total = keys + m.loaded_count();
  if (total > tx::kMaxMessageKeys) return fail("more than 256 accounts");
  for (const auto& ix : m.instructions) {
    for (std::uint8_t a : ix.accounts) {
      if (a >= total) return fail("instruction account index " + std::to_string(a) + " out of range");
    }
  }
  return m;
}

}  // namespace tarn_core::txcheck
