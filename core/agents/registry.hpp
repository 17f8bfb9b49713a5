#pragma once
// The agent registry operations only the tool server performs: creating an
// agent with its one-time key, revoking it, its levels and caps, knowing an
// agent by the key it presents, and the view of an agent the admin sees.
// Every change is one load-change-save cycle under the agent lock.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/agents/agents.hpp"
#include "core/model/bytes.hpp"

namespace tarn_core::agents {

// Eight ASCII characters in front of every agent key.
inline constexpr std::string_view kAgentKeyPrefix = "tarn_ag_";

struct Created {
  Agent agent;
  bytes::SecretBytes key;  // the only copy; never stored
};

// The level words an admin may type: trimmed, ASCII case ignored.
std::optional<Level> parse_level(std::string_view text);

// The largest cap an agent can have, in SOL.
inline constexpr double kMaxCapSol = 1'000'000;

// A finite cap above 0, at most kMaxCapSol; anything else is 0 (no cap).
double clean_cap(double sol);

// `wallet` is a record id or address of the wallets file.
Result<Created> create_agent(std::string_view name, std::string_view wallet, double per_tx_cap_sol,
                             double per_day_cap_sol);
// Kills the key for good, then rejects the agent's open tasks.
Status revoke_agent(std::string_view agent_id);
Status set_level(std::string_view agent_id, std::string_view tool, Level level);
// Both caps are always replaced.
Status set_caps(std::string_view agent_id, double per_tx_cap_sol, double per_day_cap_sol);

// The live agent whose key this is, noting its use; none for anything else,
// an unreadable registry included.
std::optional<Agent> authenticate(std::string_view presented_key);

// Lower-case hex SHA-256 over the domain tag, the salt text and the trimmed key.
std::string hash_key(std::string_view salt, std::string_view key);

// The agent without its salt and hash, with the effective level of every
// non-meta tool and the SOL of its tasks of the last 24 hours.
nlohmann::json agent_json(const Agent& agent);

}  // namespace tarn_core::agents
