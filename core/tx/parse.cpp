#include "core/tx/parse.hpp"

#include <algorithm>
#include <cstring>

#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

namespace {

// The position of the first key equal to an earlier one, through a small
// open-addressed table over the keys' first eight bytes: no text, no sort and
// no allocation. A message holds too few keys for collisions to matter.
constexpr std::size_t kKeySlots = 128;
static_assert(tx::kMaxWireBytes / 32 < kKeySlots / 2, "the key table must stay sparse");

std::optional<std::size_t> first_repeat(const std::uint8_t* keys, std::size_t count) {
  std::array<std::uint8_t, kKeySlots> slots{};  // position + 1; 0 for an empty slot
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* key = keys + 32 * i;
    std::uint64_t head = 0;
    std::memcpy(&head, key, sizeof head);
    std::size_t at = (head * 0x9E3779B97F4A7C15ull) >> 57;
    for (; slots[at] != 0; at = (at + 1) % kKeySlots) {
      if (std::memcmp(keys + 32 * (slots[at] - 1), key, 32) == 0) return i;
    }
    slots[at] = static_cast<std::uint8_t>(i + 1);
  }
  return std::nullopt;
}

// A bounded cursor over the message. The reads return null or false past the
// end and leave the failure's text to the caller, so the common path builds
// no result object.
struct Cursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;

  std::size_t remaining() const { return size - pos; }
  std::size_t readable_from(const std::uint8_t* at) const { return size - static_cast<std::size_t>(at - data); }
  const std::uint8_t* take(std::size_t n) {
    if (n > size - pos) return nullptr;
    const std::uint8_t* at = data + pos;
    pos += n;
    return at;
  }
  // A compact-u16 count; on failure, false with the decoder's text.
  bool count(std::uint16_t& out, std::string& error) {
    if (pos < size && data[pos] < 0x80) [[likely]] {  // nearly every count is one byte
      out = data[pos++];
      return true;
    }
    return long_count(out, error);
  }
  [[gnu::noinline]] bool long_count(std::uint16_t& out, std::string& error) {
    auto v = tx::compact_u16_decode({data, size}, pos);
    if (!v) {
      error = v.error().text();
      return false;
    }
    out = *v;
    return true;
  }
};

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
  Cursor r{message.data(), message.size()};
  std::string error;
  ParsedMessage m;
  if (message[0] & 0x80) {
    std::uint8_t v = message[0] & 0x7F;
    if (v != 0) return fail("unknown transaction version " + std::to_string(v));
    m.version = 0;
    r.pos = 1;
  }

  const std::uint8_t* header = r.take(3);
  if (!header) return fail("header truncated");
  m.num_required_signatures = header[0];
  m.num_readonly_signed = header[1];
  m.num_readonly_unsigned = header[2];

  std::uint16_t key_count = 0;
  if (!r.count(key_count, error)) return fail(error);
  // The keys lie one after another in the message: checked there as bytes.
  const std::uint8_t* keys_at = r.data + r.pos;
  const std::size_t keys = std::min<std::size_t>(key_count, r.remaining() / 32);
  r.pos += 32 * keys;
  // A repeated key is reported before a truncation that follows it.
  if (auto dup = first_repeat(keys_at, keys)) {
    return fail("duplicate account key " + tx::encode_pubkey(std::span<const std::uint8_t, 32>(keys_at + 32 * *dup, 32)));
  }
  if (keys < key_count) return fail("account keys truncated");
  m.account_keys.reserve(keys);
  for (std::size_t i = 0; i < keys; ++i) {
    m.account_keys.emplace_back(std::span<const std::uint8_t, 32>(keys_at + 32 * i, 32));
  }

  if (m.num_required_signatures == 0 || m.num_required_signatures > keys) return fail("bad header: signer count");
  if (!(m.num_readonly_signed < m.num_required_signatures &&
        keys - m.num_required_signatures >= m.num_readonly_unsigned)) {
    return fail("bad header: readonly counts");
  }

  const std::uint8_t* blockhash = r.take(32);
  if (!blockhash) return fail("blockhash truncated");
  m.recent_blockhash = tx::PublicKey(std::span<const std::uint8_t, 32>(blockhash, 32));

  std::uint16_t ix_count = 0;
  if (!r.count(ix_count, error)) return fail(error);
  // Each instruction takes at least three bytes: never reserve past the input.
  m.instructions.reserve(std::min<std::size_t>(ix_count, r.remaining() / 3));
  for (std::size_t i = 0; i < ix_count; ++i) {
    const std::uint8_t* program = r.take(1);
    if (!program) return fail("instruction truncated");
    if (*program >= keys) return fail("instruction program id is not a static account key");
    std::uint16_t n_accounts = 0;
    if (!r.count(n_accounts, error)) return fail(error);
    const std::uint8_t* accounts = r.take(n_accounts);
    if (!accounts) return fail("instruction accounts truncated");
    std::uint16_t n_data = 0;
    if (!r.count(n_data, error)) return fail(error);
    const std::uint8_t* data = r.take(n_data);
    if (!data) return fail("instruction data truncated");
    CompiledIx& ix = m.instructions.emplace_back();
    ix.program_index = *program;
    ix.accounts.assign(accounts, n_accounts, r.readable_from(accounts));
    ix.data.assign(data, n_data, r.readable_from(data));
  }

  if (m.version) {
    std::uint16_t lookup_count = 0;
    if (!r.count(lookup_count, error)) return fail(error);
    // Each lookup takes at least 34 bytes: never reserve past the input.
    m.lookups.reserve(std::min<std::size_t>(lookup_count, r.remaining() / 34));
    for (std::size_t i = 0; i < lookup_count; ++i) {
      const std::uint8_t* table = r.take(32);
      if (!table) return fail("lookup table key truncated");
      LookupRef& l = m.lookups.emplace_back();
      l.table = tx::PublicKey(std::span<const std::uint8_t, 32>(table, 32));
      std::uint16_t n_w = 0;
      if (!r.count(n_w, error)) return fail(error);
      const std::uint8_t* w = r.take(n_w);
      if (!w) return fail("lookup writable indexes truncated");
      l.writable.assign({w, n_w});
      std::uint16_t n_r = 0;
      if (!r.count(n_r, error)) return fail(error);
      const std::uint8_t* ro = r.take(n_r);
      if (!ro) return fail("lookup readonly indexes truncated");
      l.readonly.assign({ro, n_r});
      if (l.writable.empty() && l.readonly.empty()) return fail("lookup table " + l.table.text() + " has no indexes");
    }
  }

  if (r.pos != r.size) return fail(std::to_string(r.remaining()) + " trailing bytes after the message");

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
