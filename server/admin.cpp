// The admin command line: the one place where agents are created, revoked
// and limited and where waiting tasks are approved or rejected.
#include "server/admin.hpp"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/agents/agents.hpp"
#include "core/agents/policy.hpp"
#include "core/agents/registry.hpp"
#include "core/agents/tasks.hpp"
#include "core/model/bytes.hpp"
#include "core/model/jsonio.hpp"
#include "core/mcp/mcp.hpp"
#include "core/store/store.hpp"
#include "core/model/text.hpp"

namespace tarn_mcp {

namespace {

namespace agents = tarn_core::agents;
using nlohmann::json;
using tarn_core::Error;
using tarn_core::Result;

// Bounds the tasks part of the "list" reply: list() walks the task book from its end and stops
// here, so with 130 tasks the first 30 in the book are left out of the reply but stay in the file.
constexpr std::size_t kListedTasks = 100;

// A tool without a kind is shown as "read", the same word as a real Read tool. The return after
// the switch is reached only by a value outside the four enumerators.
std::string_view kind_word(std::optional<agents::Kind> kind) {
  switch (kind.value_or(agents::Kind::Read)) {
    case agents::Kind::Read: return "read";
    case agents::Kind::Spend: return "spend";
    case agents::Kind::SelfWrite: return "selfwrite";
    case agents::Kind::Meta: return "meta";
  }
  return "read";
}

// A cap in SOL: a plain decimal number from 0 to the registry's ceiling.
// Anything else is an error, never a silently different cap.
Result<double> parse_cap(std::string_view raw, std::string_view what) {
  const Error bad = Error::message(std::string(what) + " must be a number of SOL from 0 to 1000000 (0 means every spend asks)");
  // `body` is a view into `text`, so the trimmed copy has to stay alive until the number has been
  // read.
  const std::string text = tarn_core::text::trim(raw);
  std::string_view body = text;
  // std::from_chars takes no leading plus, so one is dropped here: "+2" reads as 2, while "++2"
  // still fails below and a lone "+" is refused as empty.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return bad;
  for (char c : body) {
    const bool numeric = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
    if (!numeric) return bad;  // also keeps out inf and nan
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // The end check refuses text that only begins as a number: "1.5-2" has allowed characters
  // throughout, but from_chars stops after 1.5. "1e-1" is read whole and gives 0.1, and "1e999"
  // fails with an out-of-range error.
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v) || v < 0 ||
      v > agents::kMaxCapSol) {
    return bad;
  }
  return v;
}

// "create" may leave its caps out (no caps); a cap that is given must read.
Result<double> optional_cap(const std::vector<std::string>& args, std::size_t at, std::string_view what) {
  // Only an absent argument means 0. An empty string that was passed still goes to parse_cap,
  // which refuses it.
  if (at >= args.size()) return 0.0;
  return parse_cap(args[at], what);
}

// Builds the whole overview in one reply. Only the wallet store can make it fail: the registry and
// the task book come from loaders that give an empty result for an unreadable file, so an empty
// list here does not prove that there are no agents or tasks.
Result<json> list() {
  auto store = tarn_core::store::load_store(tarn_core::store::wallets_path());
  if (!store) return std::move(store).error();
  json out_agents = json::array();
  for (const agents::Agent& a : agents::load_registry().agents) {
    if (!a.revoked) out_agents.push_back(agents::agent_json(a));
  }
  json tasks = json::array();
  // This copy already has expiry applied, so a task can show as expired here while the file still
  // holds its earlier status.
  const agents::TaskBook book = agents::load_tasks();
  for (auto it = book.tasks.rbegin(); it != book.tasks.rend() && tasks.size() < kListedTasks; ++it) {
    tasks.push_back(agents::task_json(*it));
  }
  json wallets = json::array();
  for (const auto& w : store->wallets) {
    // The fields are picked by name, so anything else a wallet record holds stays out of the
    // reply.
    wallets.push_back({{"address", w.address}, {"id", w.id}, {"key_type", w.key_type}, {"name", w.name}});
  }
  json tools = json::array();
  for (const auto& t : tarn_core::mcp::tools()) {
    const auto kind = agents::tool_kind(t.name);
    // A tool without a kind does not compare equal to Meta, so it is listed, with the word "read".
    if (kind == agents::Kind::Meta) continue;
    tools.push_back({{"description", std::string(t.description)},
                     {"kind", std::string(kind_word(kind))},
                     {"name", std::string(t.name)}});
  }
  return json{{"agents", std::move(out_agents)}, {"tasks", std::move(tasks)}, {"tools", std::move(tools)},
              {"wallets", std::move(wallets)}};
}

Result<json> ok_or(tarn_core::Status status) {
  if (!status) return std::move(status).error();
  return json{{"ok", true}};
}

Result<json> task_or(Result<agents::Task> task) {
  if (!task) return std::move(task).error();
  return json{{"task", agents::task_json(*task)}};
}

// Both caps are read before create_agent runs, so a bad cap leaves no agent behind. With a single
// cap given, as in "create a b 0.5", the daily cap is 0.
Result<json> create(const std::vector<std::string>& args, const std::string& arg1, const std::string& arg2) {
  auto per_tx = optional_cap(args, 3, "per-transaction cap");
  if (!per_tx) return std::move(per_tx).error();
  auto per_day = optional_cap(args, 4, "per-day cap");
  if (!per_day) return std::move(per_day).error();
  auto created = agents::create_agent(arg1, arg2, *per_tx, *per_day);
  if (!created) return std::move(created).error();
  // The plain key leaves through this reply. admin() finds it by the top-level name "key" to wipe
  // it, so the two must change together.
  return json{{"agent", agents::agent_json(created->agent)}, {"key", std::string(created->key.view())}};
}

Result<json> run(const std::vector<std::string>& args) {
  // Missing arguments become empty strings. That is why set-caps, unlike create, refuses a cap
  // left out: parse_cap gets "" and returns its error.
  auto at = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  const std::string command = at(0);
  if (command == "list") return list();
  if (command == "create") return create(args, at(1), at(2));
  if (command == "revoke") return ok_or(agents::revoke_agent(at(1)));
  if (command == "approve") return task_or(agents::approve(at(1)));
  if (command == "reject") return task_or(agents::reject(at(1)));
  if (command == "set-caps") {
    auto per_tx = parse_cap(at(2), "per-transaction cap");
    if (!per_tx) return std::move(per_tx).error();
    auto per_day = parse_cap(at(3), "per-day cap");
    if (!per_day) return std::move(per_day).error();
    return ok_or(agents::set_caps(at(1), *per_tx, *per_day));
  }
  if (command == "set-level") {
    const auto level = agents::parse_level(at(3));
    if (!level) return Error::message("level must be blocked, approval or allowed");
    return ok_or(agents::set_level(at(1), at(2), *level));
  }
  // The command may hold bytes that are not UTF-8, on which dump would throw by default; the
  // replace handler substitutes them. Quoting as JSON also escapes line breaks.
  const std::string quoted = json(command).dump(-1, ' ', false, json::error_handler_t::replace);
  return Error::message("unknown admin command " + quoted);
}

}  // namespace

// Turns every outcome of run(), a thrown std::exception included, into one JSON object on one
// line, with exit status 0 for success and 1 for an error.
int admin(const std::vector<std::string>& args) {
  Result<json> outcome = Error::message("");
  try {
    outcome = run(args);
  } catch (const std::exception& e) {
    outcome = Error::message(e.what());
  }
  const bool ok = outcome.ok();
  json reply = ok ? std::move(*outcome) : json{{"error", outcome.error().text()}};
  std::string line = tarn_core::jsonio::compact(reply) + "\n";
  (void)tarn_core::store::write_all(STDOUT_FILENO, line);
  // A new key is shown once and kept nowhere.
  if (auto key = reply.find("key"); key != reply.end() && key->is_string()) {
    // get_ref reaches the string inside the JSON value itself; wiping a copy would leave the key
    // in `reply`. The serialized line holds the key too and is wiped after it.
    tarn_core::bytes::wipe(key->get_ref<std::string&>());
  }
  tarn_core::bytes::wipe(line);
  return ok ? 0 : 1;
}

}  // namespace tarn_mcp
