/*
 * Creates agents, edits them and recognises them by their key. Edits go through change_registry(),
 * which holds the cross-process lock from load to save. A key is made once, handed back in Created
 * and kept in the registry only as a salted hash, so authenticate() hashes the presented key again
 * with each live agent's salt until one matches. revoke_agent() also changes the task file, in a
 * second lock cycle after the registry's.
 */
#include "core/agents/registry.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/agents/lock.hpp"
#include "core/agents/policy.hpp"
#include "core/agents/tasks.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/store/paths.hpp"
#include "core/store/wallets.hpp"
#include "core/model/text.hpp"

namespace tarn_core::agents {

using nlohmann::json;

namespace {

// Seventeen ASCII bytes hashed in front of every key, so that a key hash is
// never the hash of anything else this system makes.
constexpr std::string_view kKeyDomainTag = "tarn-agent-key-v1";
// Another tag would change every hash, and no key already issued would match again; this check
// notices a change of length only.
static_assert(kKeyDomainTag.size() == 17);
static_assert(kAgentKeyPrefix.size() == 8);

constexpr std::size_t kKeyRandomBytes = 32;
constexpr std::size_t kSaltBytes = 16;
// The eight prefix characters plus four of the random part, so a hint gives away four characters
// of the secret.
constexpr std::size_t kHintChars = 12;
constexpr std::size_t kMaxNameChars = 40;

// The static local runs sodium_init() once per process, even with several threads; new_key() and
// new_salt() call this before they draw random bytes.
void sodium_ready() { [[maybe_unused]] static const int ready = sodium_init(); }

// The key's raw bytes never outlive this function; the text is wiped by its owner.
bytes::SecretBytes new_key() {
  sodium_ready();
  bytes::SecretBytes raw(kKeyRandomBytes);
  randombytes_buf(raw.data(), raw.size());
  std::string encoded = codec::base58_encode(raw.span());
  // Built in place: a joined temporary would free an unwiped copy of the key.
  bytes::SecretBytes key(kAgentKeyPrefix);
  key.append(encoded);
  // An ordinary string that holds the secret, so it is wiped by hand before its memory is freed.
  bytes::wipe(encoded);
  return key;
}

// Sixteen random bytes become 32 hex characters. hash_key() hashes that text, not the raw bytes,
// so the stored form must not be re-encoded.
std::string new_salt() {
  sodium_ready();
  std::array<std::uint8_t, kSaltBytes> raw{};
  randombytes_buf(raw.data(), raw.size());
  return codec::hex_encode(raw);
}

// One locked load-change-save of the registry.
template <class Change>
Status change_registry(Change change) {
  // Taken before the load, so that a change saved by another process is not overwritten with older
  // data. It is held until this function returns. The lock is an exclusive create, so a change
  // that called lock() itself would wait about five seconds and then fail as busy.
  auto held = lock();
  if (!held) return std::move(held).error();
  auto registry = load_registry_for_change();
  if (!registry) return std::move(registry).error();
  // A failing change returns here, before the save, and its partial edits are dropped with the
  // loaded copy.
  TARN_TRY(change(*registry));
  return save_registry(*registry);
}

// The pointer is into registry.agents and is good only until that vector grows or shrinks.
Agent* find_agent(Registry& registry, std::string_view id, bool live_only) {
  for (Agent& a : registry.agents) {
    if (a.id == id && !(live_only && a.revoked)) return &a;
  }
  return nullptr;
}

bool same_bytes(std::string_view a, std::string_view b) {
  // sodium_memcmp() compares equal lengths only; its running time does not tell where two hashes
  // differ.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
  const std::string word = text::ascii_lower(text::trim(text));
  if (word == "blocked" || word == "block" || word == "off") return Level::Blocked;
  if (word == "approval" || word == "approve" || word == "ask") return Level::Approval;
  if (word == "allowed" || word == "allow" || word == "on") return Level::Allowed;
  return std::nullopt;
}

double clean_cap(double sol) {
  // Infinity ends up as 0, no cap, and not as the largest cap. So 2,000,000 gives 1,000,000, while
  // -1 and NaN give 0.
  if (!std::isfinite(sol) || sol <= 0) return 0;
  return std::min(sol, kMaxCapSol);
}

std::string hash_key(std::string_view salt, std::string_view key) {
  // Views of the key: no copy of it is made here to be left in freed memory.
  const std::string_view trimmed = text::trim_view(key);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // Feeding the parts in turn equals hashing them joined with no separator. The boundaries stay
  // clear because the tag has a fixed length and new_salt() always gives 32 characters. The order
  // must stay as it is, or stored hashes stop matching.
  auto feed = [&](std::string_view part) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
  };
  feed(kKeyDomainTag);
  feed(salt);
  feed(trimmed);
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return codec::hex_encode(digest);
}

Result<Created> create_agent(std::string_view name, std::string_view wallet, double per_tx_cap_sol,
                             double per_day_cap_sol) {
  auto store = store::load_store(store::wallets_path());
  if (!store) return std::move(store).error();
  // Either form finds the record, and the agent then stores both id and address from it, whichever
  // the caller gave.
  auto record = std::find_if(store->wallets.begin(), store->wallets.end(),
                             [&](const store::WalletRecord& w) { return w.id == wallet || w.address == wallet; });
  if (record == store->wallets.end()) return Error::message("pick a wallet from this vault");
  // A name that is not valid UTF-8 becomes empty here and gets the same error as a blank one.
  const std::string trimmed = text::valid_utf8(name) ? text::trim(name) : std::string();
  if (trimmed.empty() || text::char_count(trimmed) > kMaxNameChars) {
    return Error::message("agent name must be 1\u201340 characters");
  }

  Created created;
  created.key = new_key();
  Agent& agent = created.agent;
  agent.id = random_id("ag_", 9);
  agent.name = trimmed;
  agent.key_salt = new_salt();
  // Needs the salt set on the line before; authenticate() repeats this very computation.
  agent.key_hash = hash_key(agent.key_salt, created.key.view());
  agent.key_hint = std::string(created.key.view().substr(0, kHintChars)) + "\u2026";
  agent.wallet_id = record->id;
  agent.wallet_address = record->address;
  agent.per_tx_cap_sol = clean_cap(per_tx_cap_sol);
  agent.per_day_cap_sol = clean_cap(per_day_cap_sol);
  agent.created = now();

  // If the lock, the load or the save fails, the function returns here and the new key is dropped
  // without being shown.
  TARN_TRY(change_registry([&](Registry& registry) -> Status {
    registry.agents.push_back(agent);
    registry.version = 1;
    return {};
  }));
  return created;
}

Status revoke_agent(std::string_view agent_id) {
  // The registry goes first, so the key is dead even if the task step below fails on a busy lock.
  // The call can then be repeated, because an agent already revoked is still found.
  TARN_TRY(change_registry([&](Registry& registry) -> Status {
    Agent* agent = find_agent(registry, agent_id, false);
    if (agent == nullptr) return Error::message("no such agent");
    agent->revoked = true;
    // authenticate() skips an empty hash, so the key stays useless even if the revoked flag were
    // cleared later.
    agent->key_hash.clear();
    return {};
  }));

  // The key is dead already; its waiting work goes with it.
  auto held = lock();
  if (!held) return std::move(held).error();
  auto book = load_tasks_for_change();
  if (!book) return std::move(book).error();
  const std::uint64_t at = now();
  for (Task& t : book->tasks) {
    // Finished tasks keep their outcome; only open ones are rejected.
    if (t.agent_id != agent_id || !is_open(t.status)) continue;
    t.status = TaskStatus::Rejected;
    t.reason = "agent revoked";
    t.updated = at;
  }
  return save_tasks(*book);
}

Status set_level(std::string_view agent_id, std::string_view tool, Level level) {
  const auto kind = tool_kind(tool);
  if (kind == Kind::Meta) return Error::message("wallet_ping and wallet_task_status are always on");
  if (!kind) return Error::message("unknown tool " + std::string(tool));
  return change_registry([&](Registry& registry) -> Status {
    // Live agents only: a revoked one is reported as missing, here and in set_caps().
    Agent* agent = find_agent(registry, agent_id, true);
    if (agent == nullptr) return Error::message("no such agent");
    agent->levels[std::string(tool)] = level;
    return {};
  });
}

Status set_caps(std::string_view agent_id, double per_tx_cap_sol, double per_day_cap_sol) {
  return change_registry([&](Registry& registry) -> Status {
    Agent* agent = find_agent(registry, agent_id, true);
    if (agent == nullptr) return Error::message("no such agent");
    agent->per_tx_cap_sol = clean_cap(per_tx_cap_sol);
    agent->per_day_cap_sol = clean_cap(per_day_cap_sol);
    return {};
  });
}

std::optional<Agent> authenticate(std::string_view presented_key) {
  const std::string_view key = text::trim_view(presented_key);
  // Text without the prefix is turned away before the registry is read or anything is hashed.
  if (key.size() < kAgentKeyPrefix.size() || !key.starts_with(kAgentKeyPrefix)) return std::nullopt;

  const Registry registry = load_registry();
  std::optional<Agent> found;
  for (const Agent& a : registry.agents) {
    if (a.revoked || a.key_hash.empty()) continue;
    // Every agent has its own salt, so the hash cannot be computed once before the loop.
    if (same_bytes(a.key_hash, hash_key(a.key_salt, key))) {
      found = a;
      break;
    }
  }
  if (!found) return std::nullopt;

  // Only the last-use time is at stake here: a busy lock or a failed save
  // never turns a valid key away.
  if (auto held = lock()) {
    // Loaded again because the first read was made without the lock; saving that copy could undo a
    // change made since.
    if (auto fresh = load_registry_for_change()) {
      if (Agent* agent = find_agent(*fresh, found->id, false)) {
        agent->last_used = now();
        (void)save_registry(*fresh);
      }
    }
  }
  // This copy was read before the time was noted, so its last_used still shows the previous use.
  return found;
}

json agent_json(const Agent& agent) {
  json levels = json::object();
  for (std::string_view tool : tool_names()) {
    if (tool_kind(tool) == Kind::Meta) continue;
    levels[std::string(tool)] = std::string(level_text(level_of(agent, tool)));
  }
  // The 24-hour sum is worked out from the task file on each call, so a listing of many agents
  // loads that file once per agent.
  return json{
      {"id", agent.id},
      {"name", agent.name},
      {"key_hint", agent.key_hint},
      {"wallet_id", agent.wallet_id},
      {"wallet_address", agent.wallet_address},
      {"per_tx_cap_sol", agent.per_tx_cap_sol},
      {"per_day_cap_sol", agent.per_day_cap_sol},
      {"created", agent.created},
      {"last_used", agent.last_used},
      {"revoked", agent.revoked},
      {"levels", std::move(levels)},
      {"spent_24h_sol", format::lamports_as_sol(spent_24h(load_tasks(), agent.id, now()))},
  };
}

}  // namespace tarn_core::agents
