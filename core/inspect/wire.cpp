#include "core/inspect/wire.hpp"

#include <algorithm>

#include "core/model/format.hpp"
#include "core/tx/accounts.hpp"

namespace tarn_core::txcheck {

namespace {

constexpr std::uint64_t kActiveSlot = ~std::uint64_t{0};

std::string table_text(const tx::PublicKey& table, std::string_view rest) {
  return "lookup table " + short_address(table.text()) + std::string(rest);
}

Outcome<tx::LookupTableAccount> read_table(const tx::PublicKey& table, std::string_view owner,
                                           std::span<const std::uint8_t> data) {
  auto t = tx::read_lookup_table(owner, data);
  if (!t) {
    // Appended, not " " + text: GCC 12 warns falsely about an insert at the front.
    std::string why = " ";
    why += t.error().text();
    return fail(table_text(table, why));
  }
  return *t;
}

}  // namespace

std::string short_address(std::string_view text) { return format::shorten_address(text); }

std::size_t ResolvedMessage::from_lookup_count() const {
  std::size_t n = 0;
  for (const auto& a : accounts) n += a.source.has_value();
  return n;
}

Outcome<AltTable> parse_alt_account(const tx::PublicKey& table, std::string_view owner,
                                    std::span<const std::uint8_t> data) {
  auto read = read_table(table, owner, data);
  if (!read) return fail(read.error());
  AltTable t;
  t.key = table;
  t.authority = read->authority;
  t.deactivation_slot = read->deactivation_slot;
  t.last_extended_slot = read->last_extended_slot;
  t.addresses.reserve(read->size());
  for (std::size_t i = 0; i < read->size(); ++i) t.addresses.push_back(read->address(i));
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
  const std::size_t programs = std::min(message.account_keys.size(), accounts.size());
  const std::size_t count = accounts.size();
  const ResolvedAccount* all = accounts.data();
  for (const auto& ix : message.instructions) {
    if (ix.program_index >= programs) return fail("instruction program id is not a static account key");
    // Built in place: an instruction with its accounts held inline is a few hundred bytes.
    tx::Instruction& r = out.emplace_back();
    r.program_id = all[ix.program_index].key;
    const std::size_t n = ix.accounts.size();
    const std::uint8_t* indexes = ix.accounts.data();
    tx::AccountMeta* metas = r.accounts.grow(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t a = indexes[i];
      if (a >= count) return fail("instruction account index " + std::to_string(a) + " out of range");
      const ResolvedAccount& acc = all[a];
      metas[i] = {acc.key, acc.signer, acc.writable};
    }
    // The new instruction's data is empty, so held in place it has room for
    // all its bytes: enough for the source's fixed-size copy.
    static_assert(decltype(r.data)::kInPlace >= ShortBytes::kInline);
    if (!ix.data.empty()) ix.data.copy_to(r.data.grow(ix.data.size()));
  }
  return out;
}

namespace {

// Everything of a resolution but the copy of the message itself.
Outcome<ResolvedMessage> resolve_accounts(const ParsedMessage& message, const rpc::AccountFetch& fetch) {
  if (message.account_keys.empty()) return fail("bad header: signer count");
  ResolvedMessage out;
  out.accounts = static_accounts(message);

  // The loaded accounts are written in place: all writable ones, lookup by
  // lookup, then all readonly ones. Each table is read once, when its first
  // lookup comes, and gives every lookup of it its entries then; its addresses
  // are read where the fetched account holds them.
  const auto& lookups = message.lookups;
  std::size_t writable_count = 0;
  for (const auto& l : lookups) writable_count += l.writable.size();
  const std::size_t statics = out.accounts.size();
  out.accounts.resize(statics + message.loaded_count());
  ResolvedAccount* loaded = out.accounts.data() + statics;

  // An index past its table's end is reported once every table has been
  // read, and the first one in account order.
  struct Missing {
    std::size_t at;  // among the loaded accounts
    const tx::PublicKey* table;
    std::uint8_t index;
    std::size_t size;
  };
  std::optional<Missing> missing;

  for (std::size_t i = 0; i < lookups.size(); ++i) {
    const tx::PublicKey& table = lookups[i].table;
    bool read_before = false;
    for (std::size_t j = 0; j < i && !read_before; ++j) read_before = lookups[j].table == table;
    if (read_before) continue;
    // A caller with no way to read accounts gets the same answer as a node
    // that cannot be reached: the table is unreadable.
    if (!fetch) return fail(table_text(table, " could not be fetched: no account reader"));
    auto account = fetch(table);
    if (!account) return fail(table_text(table, " could not be fetched: " + account.error().text()));
    if (!account->has_value()) return fail(table_text(table, " does not exist"));
    auto t = read_table(table, (*account)->owner, (*account)->data);
    if (!t) return fail(t.error());
    if (t->deactivation_slot != kActiveSlot) return fail(table_text(table, " is deactivated"));
    const std::size_t size = t->size();

    auto take = [&](const ShortBytes& indexes, bool writable, std::size_t at) {
      for (std::size_t j = 0; j < indexes.size(); ++j, ++at) {
        const std::uint8_t index = indexes[j];
        if (index >= size) {
          if (!missing || at < missing->at) missing = Missing{at, &table, index, size};
          continue;
        }
        ResolvedAccount& a = loaded[at];
        a.key = t->address(index);
        a.writable = writable;
        a.source.emplace(AccountSource{table, index});
      }
    };
    std::size_t writable_at = 0;
    std::size_t readonly_at = writable_count;
    for (std::size_t k = 0; k < lookups.size(); ++k) {
      const auto& l = lookups[k];
      if (k >= i && l.table == table) {
        take(l.writable, true, writable_at);
        take(l.readonly, false, readonly_at);
      }
      writable_at += l.writable.size();
      readonly_at += l.readonly.size();
    }
  }
  if (missing) {
    return fail(table_text(*missing->table, " has no entry " + std::to_string(missing->index) + " (it has " +
                                                std::to_string(missing->size) + ")"));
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
