#pragma once
// The agent files that tarn-vault and tarn-mcp share: the agent registry
// "agents.json" and the task file "agent-tasks.json", their records, the
// readers, the writers and the clock every agent time uses.
//
// Tasks carry the agent's arguments and read results as free JSON values,
// so this header needs the full JSON type.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"

namespace tarn_core::agents {

// In this order: the first four are open, the last four finished.
enum class TaskStatus { PendingApproval, Approved, Allowed, Opened, Done, Failed, Rejected, Expired };

// "pending_approval" ... as stored in the file.
std::string_view status_text(TaskStatus s);
// "PendingApproval" ... as shown inside messages.
std::string_view status_name(TaskStatus s);
std::optional<TaskStatus> status_from_text(std::string_view text);
bool is_open(TaskStatus s);

struct Task {
  std::string id;
  std::string agent_id;
  std::string agent_name;
  std::string wallet_id;
  std::string tool;
  nlohmann::json args;
  std::optional<double> sol_out;
  TaskStatus status = TaskStatus::PendingApproval;
  std::string reason;
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::string signature;
  std::string address;  // the account the signed transaction created, if any
  std::string error;
  nlohmann::json result;  // null when unset
  bool approved_by_human = false;
};

struct TaskBook {
  std::vector<Task> tasks;
};

enum class Level { Blocked, Approval, Allowed };

std::string_view level_text(Level l);
// Only the three stored words; anything else is none.
std::optional<Level> level_from_text(std::string_view text);

struct Agent {
  std::string id;
  std::string name;
  std::string key_salt;
  std::string key_hash;
  std::string key_hint;
  std::string wallet_id;
  std::string wallet_address;
  std::map<std::string, Level> levels;  // byte order of the tool names
  double per_tx_cap_sol = 0;
  double per_day_cap_sol = 0;
  std::uint64_t created = 0;
  bool revoked = false;
  std::uint64_t last_used = 0;
};

struct Registry {
  std::uint32_t version = 0;
  std::vector<Agent> agents;
};

// Unix seconds; 0 when the clock stands before 1970.
std::uint64_t now();

std::filesystem::path registry_path();
std::filesystem::path tasks_path();

// The file texts, exactly as written (pretty, two-space indent, no final newline).
std::string tasks_text(const TaskBook& book);
std::string registry_text(const Registry& reg);
// Parses a whole file text. A bad record fails the whole text.
Result<TaskBook> parse_tasks(std::string_view text);
Result<Registry> parse_registry(std::string_view text);

// The ceiling of the task file. A save that would pass it fails; the task
// operations first prune finished tasks to stay below it.
inline constexpr std::size_t kMaxTaskFileBytes = 4u << 20;
// A task file larger than this was not written by a bounded writer: the
// next change moves it aside to "agent-tasks.json.oversize" and starts an
// empty book, so that one runaway file cannot lock every agent out.
inline constexpr std::size_t kMaxTaskFileReadBytes = 4 * kMaxTaskFileBytes;

// Look-only readers: a missing or unreadable file is the empty record.
// load_tasks applies expiry and pruning at now().
Registry load_registry();
TaskBook load_tasks();

// Readers for a load-change-save cycle: a missing file is the empty record,
// but a file that is there and cannot be read fails, so that it is never
// replaced by what little the change knows.
Result<Registry> load_registry_for_change();
Result<TaskBook> load_tasks_for_change();

// The caller holds the agent lock. Both refuse to replace a file that is
// there but cannot be read.
Status save_tasks(const TaskBook& book);
Status save_registry(const Registry& reg);

// Expiry of idle open tasks, then pruning of finished tasks a week old.
void expire_and_prune(TaskBook& book, std::uint64_t now);

// Removes finished tasks, least recently updated first (never the one with
// id `keep`, never a spend the per-day cap still counts), until the file
// text fits under kMaxTaskFileBytes; fails, leaving the book as it was,
// when even that is not enough.
Status fit_task_file(TaskBook& book, std::string_view keep = {});

}  // namespace tarn_core::agents
