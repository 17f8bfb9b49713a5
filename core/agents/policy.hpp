#pragma once
// The one policy every agent request is judged by: the class of the tool,
// the agent's level for it and, for spending tools, its SOL caps per
// transaction and per rolling 24 hours. Touches no file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/agents.hpp"
#include "core/model/tokens.hpp"

namespace tarn_core::agents {

enum class Kind { Read, Spend, SelfWrite, Meta };

inline constexpr std::string_view kWrappedSolMint = tokens::kWrappedSolMint;

struct Decision {
  enum Verdict { Deny, Ask, Allow };
  Verdict verdict = Deny;
  std::string reason;  // empty for Allow

  static Decision deny(std::string r) { return {Deny, std::move(r)}; }
  static Decision ask(std::string r) { return {Ask, std::move(r)}; }
  static Decision allow() { return {Allow, {}}; }
  bool operator==(const Decision&) const = default;
};

// None for a name outside the tool table (matched exactly).
std::optional<Kind> tool_kind(std::string_view tool);
// Every tool the policy knows (the tool server's table has the same names).
std::vector<std::string_view> tool_names();

// The string under key with surrounding white space removed; "" when args is
// not an object or the value is not a string. The view points into args.
std::string_view arg(const nlohmann::json& args, std::string_view key);

// The SOL the call sends out of the wallet, when it can be told: in lamports
// for every comparison, and as the number the task file keeps.
std::optional<std::uint64_t> sol_out_lamports(std::string_view tool, const nlohmann::json& args);
std::optional<double> sol_out(std::string_view tool, const nlohmann::json& args);

Level level_of(const Agent& agent, std::string_view tool);

// An open or done task with SOL out, created within the last 24 hours: what
// the per-day cap adds up.
bool counts_toward_day_cap(const Task& task, std::uint64_t now);

// Lamports committed by the agent's open and done tasks created within the last 24 hours.
std::uint64_t spent_24h(const TaskBook& book, std::string_view agent_id, std::uint64_t now);

// Caps and the day's total are compared in whole lamports, as the wallet's own cap is.
Decision decide(const Agent& agent, std::string_view tool, const nlohmann::json& args, std::uint64_t spent_lamports);

}  // namespace tarn_core::agents
