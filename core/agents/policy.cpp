/*
 * Judges one agent call from the tool tables, the agent's stored levels and caps, and a sum
 * already spent. decide() classes the tool with tool_kind(), applies the agent's level and, for a
 * spending tool, values the call through sol_out_lamports() and holds it against both caps. The
 * caller passes in the spent sum, which spent_24h() adds up from a task book the caller has
 * loaded, so nothing here takes the lock or keeps state. Amounts stay whole lamports and become
 * SOL only for the task record and for message text.
 */
#include "core/agents/policy.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/agents/tools.hpp"
#include "core/inspect/policy.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"

namespace tarn_core::agents {

namespace {

// One second short of 86400 because the age test is inclusive: a task 86399 seconds old still
// counts, one 86400 seconds old does not.
constexpr std::uint64_t kDayWindowSecs = 86399;

// Valued as the wallet will sign it: an amount the signer refuses, or reads
// another way, is never counted as something else.
std::optional<std::uint64_t> parse_amount(std::string_view raw) {
  auto lamports = format::parse_sol(raw);
  // Zero is treated as no value at all, so decide() asks about such a call instead of letting it
  // pass under the caps.
  if (!lamports || *lamports == 0) return std::nullopt;
  return *lamports;
}

std::string sol_text(std::uint64_t lamports) { return format::shortest_decimal(format::lamports_as_sol(lamports)); }

// Stays at the largest 64-bit value on overflow; a wrapped sum would come out small and slip under
// the per-day cap.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? ~std::uint64_t{0} : sum;
}

}  // namespace

std::vector<std::string_view> tool_names() {
  std::vector<std::string_view> out;
  // The meta tools, the write tools in their own table's order, then the read tools.
  for (const Tool& tool : kTools) {
    if (tool.role == Tool::Role::Meta) out.push_back(tool.name);
  }
  for (const WriteTool& tool : kWriteTools) out.push_back(tool.name);
  for (const Tool& tool : kTools) {
    if (tool.role == Tool::Role::Read) out.push_back(tool.name);
  }
  return out;
}

std::optional<Kind> tool_kind(std::string_view tool) {
  const Tool* row = find_tool(tool);
  if (!row) return std::nullopt;
  switch (row->role) {
    case Tool::Role::Meta: return Kind::Meta;
    case Tool::Role::Read: return Kind::Read;
    // The result of write_tool() is used without a null test because the static_assert in
    // tools.hpp ties each Write row to a row of kWriteTools.
    case Tool::Role::Write: return write_tool(tool)->spends ? Kind::Spend : Kind::SelfWrite;
  }
  return std::nullopt;
}

std::string_view arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return {};
  // Taken by reference, since the view returned below must outlive this function; args therefore
  // has to outlive the view.
  std::string_view s = it->get_ref<const std::string&>();
  std::string trimmed = text::trim(s);
  if (trimmed.empty()) return {};
  // The trimmed text starts with a character that is not white space, so its
  // first occurrence is where the trimming left it.
  return s.substr(s.find(trimmed), trimmed.size());
}

std::optional<std::uint64_t> sol_out_lamports(std::string_view tool, const nlohmann::json& args) {
  // Only a spending tool sends SOL out; a withdrawal to the wallet's own account does not.
  const WriteTool* row = write_tool(tool);
  if (!row || !row->spends || row->amount == WriteTool::Amount::None) return std::nullopt;
  // When another token is sold, the amount does not count SOL; having no value here makes decide()
  // ask.
  if (row->amount == WriteTool::Amount::SolWhenSellingSol && !tokens::is_sol(arg(args, "in_mint"))) {
    return std::nullopt;
  }
  return parse_amount(arg(args, "amount"));
}

std::optional<double> sol_out(std::string_view tool, const nlohmann::json& args) {
  const auto lamports = sol_out_lamports(tool, args);
  if (!lamports) return std::nullopt;
  return format::lamports_as_sol(*lamports);
}

Level level_of(const Agent& agent, std::string_view tool) {
  auto kind = tool_kind(tool);
  // Comes before the stored levels, so an entry for a meta tool cannot switch it off.
  if (kind == Kind::Meta) return Level::Allowed;
  if (auto it = agent.levels.find(std::string(tool)); it != agent.levels.end()) return it->second;
  if (!kind) return Level::Blocked;
  return *kind == Kind::Read ? Level::Allowed : Level::Approval;
}

bool counts_toward_day_cap(const Task& task, std::uint64_t now) {
  // Leans on the declaration order of TaskStatus: states that must not count have to be declared
  // after Done.
  if (task.status > TaskStatus::Done || !task.sol_out) return false;
  // A creation time ahead of the clock gives age 0; the plain unsigned subtraction would wrap to a
  // huge age and drop the task from the total.
  const std::uint64_t age = task.created > now ? 0 : now - task.created;
  return age <= kDayWindowSecs;
}

std::uint64_t spent_24h(const TaskBook& book, std::string_view agent_id, std::uint64_t now) {
  std::uint64_t sum = 0;
  for (const auto& t : book.tasks) {
    if (t.agent_id != agent_id || !counts_toward_day_cap(t, now)) continue;
    // The file keeps SOL as a number; a task's SOL came from whole lamports.
    if (auto lamports = policy::cap_lamports(*t.sol_out)) sum = saturating_add(sum, *lamports);
  }
  return sum;
}

Decision decide(const Agent& agent, std::string_view tool, const nlohmann::json& args, std::uint64_t spent) {
  // Tested before the meta tools, so a revoked agent is refused even those.
  if (agent.revoked) return Decision::deny("agent revoked");
  auto kind = tool_kind(tool);
  if (kind == Kind::Meta) return Decision::allow();
  std::string name(tool);
  if (!kind) return Decision::deny("unknown tool " + name);

  auto it = agent.levels.find(name);
  // Without a stored level a spending tool always asks, even with both caps set: only an explicit
  // Allowed reaches the cap checks.
  if (it == agent.levels.end()) {
    if (*kind == Kind::Read) return Decision::allow();
    return Decision::ask(name + " needs approval");
  }
  switch (it->second) {
    case Level::Blocked: return Decision::deny(name + " is blocked for this agent");
    case Level::Approval: return Decision::ask(name + " needs approval");
    case Level::Allowed: break;
  }
  if (*kind != Kind::Spend) return Decision::allow();

  const auto per_tx_cap = policy::cap_lamports(agent.per_tx_cap_sol);
  const auto per_day_cap = policy::cap_lamports(agent.per_day_cap_sol);
  // Either cap missing is enough to ask.
  if (!per_tx_cap || !per_day_cap) {
    return Decision::ask("no per-tx / per-day cap set, so every spend needs approval");
  }
  const auto lamports = sol_out_lamports(tool, args);
  if (!lamports) return Decision::ask("the vault can't value this in SOL, so it needs approval");
  // A call exactly at the cap passes.
  if (*lamports > *per_tx_cap) {
    return Decision::ask(sol_text(*lamports) + " SOL is above the per-tx cap of " +
                         format::shortest_decimal(agent.per_tx_cap_sol) + " SOL");
  }
  // With 0.9 SOL spent, a call of 0.2 SOL and a cap of 1 SOL, the total is 1,100,000,000 lamports
  // against 1,000,000,000, so the call asks; going over a cap never denies.
  const std::uint64_t total = saturating_add(spent, *lamports);
  if (total > *per_day_cap) {
    return Decision::ask(sol_text(*lamports) + " SOL would take today's total to " +
                         format::fixed_decimal(format::lamports_as_sol(total), 4) + " SOL, above the per-day cap of " +
                         format::shortest_decimal(agent.per_day_cap_sol) + " SOL");
  }
  return Decision::allow();
}

}  // namespace tarn_core::agents
