#include "core/inspect/wire.hpp"

#include <algorithm>
#include <cstring>

#include "core/model/format.hpp"

namespace tarn_core::txcheck {

namespace {

constexpr std::uint64_t kActiveSlot = ~std::uint64_t{0};
constexpr std::size_t kAltHeaderSize = 56;

std::string table_text(const tx::PublicKey& table, std::string_view rest) {
  return "lookup table " + short_address(table.text()) + std::string(rest);
}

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

// A lookup table read for resolving: its header checked, its addresses left as
// bytes in the fetched account until the message names one.
struct LoadedTable {
  rpc::Account account;
  std::span<const std::uint8_t> addresses;

  std::size_t size() const { return addresses.size() / 32; }
  tx::PublicKey key(std::size_t index) const {
    return tx::PublicKey(std::span<const std::uint8_t, 32>(addresses.data() + 32 * index, 32));
  }
};

// The checks of a table's header; its addresses follow it, from kAltHeaderSize on.
Outcome<AltTable> read_alt_header(const tx::PublicKey& table, std::string_view owner,
                                  std::span<const std::uint8_t> data, bool with_authority) {
  if (owner != kLookupTableProgram) return fail(table_text(table, " is not owned by the lookup-table program"));
  if (data.size() < kAltHeaderSize) return fail(table_text(table, " is too short"));
  bytes::ByteReader r(data);
  if (*r.u32_le() != 1) return fail(table_text(table, " is not initialized"));
  AltTable t;
  t.deactivation_slot = *r.u64_le();
  t.last_extended_slot = *r.u64_le();
  r.skip(1);  // start index of the last extension
  std::uint8_t has_authority = *r.u8();
  auto authority = r.pubkey();
  if (has_authority == 1) {
    if (with_authority) t.authority = tx::PublicKey(*authority);
  } else if (has_authority != 0) {
    return fail(table_text(table, " has a bad header"));
  }
  r.skip(2);  // reserved
  if (r.remaining() % 32 != 0) return fail(table_text(table, " has a partial address"));
  return t;
}

}  // namespace

std::string short_address(std::string_view text) { return format::shorten_address(text); }

Outcome<std::span<const std::uint8_t>> take(bytes::ByteReader& reader, std::size_t n, std::string_view what) {
  auto b = reader.bytes(n);
  if (!b) return fail(std::string(what) + " truncated");
  return *b;
}

Outcome<std::uint16_t> cu16(bytes::ByteReader& reader) {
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

std::size_t ResolvedMessage::from_lookup_count() const {
  std::size_t n = 0;
  for (const auto& a : accounts) n += a.source.has_value();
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
  m.recent_blockhash = blockhash->text();

  auto ix_count = cu16(r);
  if (!ix_count) return fail(ix_count.error());
  for (std::size_t i = 0; i < *ix_count; ++i) {
    CompiledIx ix;
    auto program = take(r, 1, "instruction");
    if (!program) return fail(program.error());
    ix.program_index = (*program)[0];
    if (ix.program_index >= keys) return fail("instruction program id is not a static account key");
    auto n_accounts = cu16(r);
    if (!n_accounts) return fail(n_accounts.error());
    auto accounts = take(r, *n_accounts, "instruction accounts");
    if (!accounts) return fail(accounts.error());
    ix.accounts.assign(accounts->begin(), accounts->end());
    auto n_data = cu16(r);
    if (!n_data) return fail(n_data.error());
    auto data = take(r, *n_data, "instruction data");
    if (!data) return fail(data.error());
    ix.data.assign(data->begin(), data->end());
    m.instructions.push_back(std::move(ix));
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
      l.writable.assign(w->begin(), w->end());
      auto n_r = cu16(r);
      if (!n_r) return fail(n_r.error());
      auto ro = take(r, *n_r, "lookup readonly indexes");
      if (!ro) return fail(ro.error());
      l.readonly.assign(ro->begin(), ro->end());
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

Outcome<AltTable> parse_alt_account(const tx::PublicKey& table, std::string_view owner,
                                    std::span<const std::uint8_t> data) {
  auto t = read_alt_header(table, owner, data, true);
  if (!t) return t;
  t->key = table;
  auto addresses = data.subspan(kAltHeaderSize);
  t->addresses.reserve(addresses.size() / 32);
  for (std::size_t at = 0; at < addresses.size(); at += 32) {
    t->addresses.emplace_back(std::span<const std::uint8_t, 32>(addresses.data() + at, 32));
  }
  return t;
}

std::vector<ResolvedAccount> static_accounts(const ParsedMessage& message) {
  std::vector<ResolvedAccount> out;
  const std::size_t k = message.account_keys.size();
  const std::size_t s = message.num_required_signatures;
  out.reserve(k + message.loaded_count());
  for (std::size_t i = 0; i < k; ++i) {
    ResolvedAccount a;
    a.key = message.account_keys[i];
    a.signer = i < s;
    // Written as additions so a header that was never parsed cannot underflow.
    a.writable = a.signer ? i + message.num_readonly_signed < s : i + message.num_readonly_unsigned < k;
    out.push_back(a);
  }
  return out;
}

Outcome<std::vector<tx::Instruction>> instructions_over(const ParsedMessage& message,
                                                        const std::vector<ResolvedAccount>& accounts) {
  std::vector<tx::Instruction> out;
  out.reserve(message.instructions.size());
  for (const auto& ix : message.instructions) {
    tx::Instruction r;
    if (ix.program_index >= message.account_keys.size() || ix.program_index >= accounts.size()) {
      return fail("instruction program id is not a static account key");
    }
    r.program_id = accounts[ix.program_index].key;
    r.accounts.reserve(ix.accounts.size());
    for (std::uint8_t a : ix.accounts) {
      if (a >= accounts.size()) return fail("instruction account index " + std::to_string(a) + " out of range");
      const auto& acc = accounts[a];
      r.accounts.push_back({acc.key, acc.signer, acc.writable});
    }
    r.data = ix.data;
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

// Everything of a resolution but the copy of the message itself.
Outcome<ResolvedMessage> resolve_accounts(const ParsedMessage& message, const rpc::AccountFetch& fetch) {
  if (message.account_keys.empty()) return fail("bad header: signer count");
  ResolvedMessage out;
  out.accounts = static_accounts(message);

  // Few tables per message: a list searched by key beats a tree.
  std::vector<std::pair<tx::PublicKey, LoadedTable>> tables;
  auto find_table = [&](const tx::PublicKey& key) -> LoadedTable* {
    for (auto& [k, t] : tables) {
      if (k == key) return &t;
    }
    return nullptr;
  };
  tables.reserve(message.lookups.size());
  for (const auto& l : message.lookups) {
    if (find_table(l.table)) continue;
    // A caller with no way to read accounts gets the same answer as a node
    // that cannot be reached: the table is unreadable.
    if (!fetch) return fail(table_text(l.table, " could not be fetched: no account reader"));
    auto account = fetch(l.table.text());
    if (!account) return fail(table_text(l.table, " could not be fetched: " + account.error().text()));
    if (!account->has_value()) return fail(table_text(l.table, " does not exist"));
    auto t = read_alt_header(l.table, (*account)->owner, (*account)->data, false);
    if (!t) return fail(t.error());
    if (t->deactivation_slot != kActiveSlot) return fail(table_text(l.table, " is deactivated"));
    LoadedTable loaded;
    loaded.account = std::move(**account);
    loaded.addresses = std::span<const std::uint8_t>(loaded.account.data).subspan(kAltHeaderSize);
    tables.emplace_back(l.table, std::move(loaded));
  }

  for (bool writable : {true, false}) {
    for (const auto& l : message.lookups) {
      const auto& t = *find_table(l.table);
      for (std::uint8_t index : writable ? l.writable : l.readonly) {
        if (index >= t.size()) {
          return fail(table_text(l.table, " has no entry " + std::to_string(index) + " (it has " +
                                              std::to_string(t.size()) + ")"));
        }
        out.accounts.push_back({t.key(index), false, writable, AccountSource{l.table, index}});
      }
    }
  }

  auto instructions = instructions_over(message, out.accounts);
  if (!instructions) return fail(instructions.error());
  out.instructions = std::move(*instructions);
  return out;
}

}  // namespace

Outcome<ResolvedMessage> resolve(const ParsedMessage& message, const rpc::AccountFetch& fetch) {
  auto out = resolve_accounts(message, fetch);
  if (out) out->message = message;
  return out;
}

Outcome<ResolvedMessage> resolve(ParsedMessage&& message, const rpc::AccountFetch& fetch) {
  auto out = resolve_accounts(message, fetch);
  if (out) out->message = std::move(message);
  return out;
}

bool message_payload_is_transaction(std::span<const std::uint8_t> payload) {
  if (parse_message(payload)) return true;
  auto parts = split_wire(payload);
  return parts && parse_message(parts->message).ok();
}

}  // namespace tarn_core::txcheck
