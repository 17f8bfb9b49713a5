/*
 * Turns the agent registry and the task book into JSON text and back, and guards the cycle of
 * load, change and save around their two files. Bytes go through parse_object and then a record
 * reader, and one bad record fails the whole parse. The look-only loaders turn such a failure into
 * an empty record, while the loaders for a change hand it back as an error. Saving replaces the
 * whole file without merging, so the caller's lock has to span the load, the change and the save.
 * Task loads also run expiry and pruning against the current time.
 */
#include "core/agents/agents.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/agents/policy.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/paths.hpp"
#include "core/model/text.hpp"

namespace tarn_core::agents {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// All three limits are in seconds: 15 minutes, one hour and seven days.
constexpr std::uint64_t kApprovedIdleLimit = 900;
constexpr std::uint64_t kWaitingIdleLimit = 3600;
constexpr std::uint64_t kFinishedKeep = 604800;

struct StatusRow {
  TaskStatus status;
  std::string_view text;
  std::string_view name;
};
// status_text and status_name index this table by the enum's number, so the rows must stand in the
// order of TaskStatus: Done is 4 and finds the fifth row. A status added to the enum needs its row
// at the same position.
constexpr StatusRow kStatuses[] = {
    {TaskStatus::PendingApproval, "pending_approval", "PendingApproval"},
    {TaskStatus::Approved, "approved", "Approved"},
    {TaskStatus::Allowed, "allowed", "Allowed"},
    {TaskStatus::Opened, "opened", "Opened"},
    {TaskStatus::Done, "done", "Done"},
    {TaskStatus::Failed, "failed", "Failed"},
    {TaskStatus::Rejected, "rejected", "Rejected"},
    {TaskStatus::Expired, "expired", "Expired"},
};

// Reading one record: every getter fails with a Json error naming the key.
class Fields {
 public:
  // Keeps a reference and a view, not copies, so the object and the label must outlive the reader.
  Fields(const json& obj, std::string_view what) : obj_(obj), what_(what) {}

  // Null means the key is absent. A key stored with a JSON null is found, and the typed getters
  // then refuse it as the wrong type.
  const json* find(const char* key) const {
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }
  Error bad(const char* key, std::string_view problem) const {
    return Error::json(std::string(what_) + " \"" + key + "\" " + std::string(problem));
  }

  // The fallback stands in for a missing key only. A key that is present with another type fails
  // even when a fallback was given, so damage is not mistaken for an older record.
  Result<std::string> text(const char* key, std::optional<std::string> fallback = std::nullopt) const {
    const json* v = find(key);
    if (v == nullptr) {
      if (fallback) return *fallback;
      return bad(key, "is missing");
    }
    if (!v->is_string()) return bad(key, "is not a string");
    return v->get<std::string>();
  }

  Result<std::uint64_t> u64(const char* key, std::optional<std::uint64_t> fallback = std::nullopt) const {
    const json* v = find(key);
    if (v == nullptr) {
      if (fallback) return *fallback;
      return bad(key, "is missing");
    }
    // Refuses negative numbers and also 5.0, which the JSON library holds as a floating-point
    // number.
    if (!v->is_number_unsigned()) return bad(key, "is not an unsigned integer");
    return v->get<std::uint64_t>();
  }

  Result<double> number(const char* key, double fallback) const {
    const json* v = find(key);
    if (v == nullptr) return fallback;
    if (!v->is_number()) return bad(key, "is not a number");
    return v->get<double>();
  }

  Result<bool> flag(const char* key, bool fallback) const {
    const json* v = find(key);
    if (v == nullptr) return fallback;
    if (!v->is_boolean()) return bad(key, "is not a boolean");
    return v->get<bool>();
  }

 private:
  const json& obj_;
  std::string_view what_;
};

// Moves the value into `out`, or returns the error and leaves `out` as it was. This lets a record
// reader handle each field in one TARN_TRY line.
template <class T>
Status take(Result<T> r, T& out) {
  if (!r) return std::move(r).error();
  out = std::move(r).value();
  return {};
}

// An amount that is absent or not finite is written as null, which task_from reads back as no
// amount.
ordered_json optional_number(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// A cap JSON cannot hold (NaN, infinity) would be written as null, which no
// reader accepts: the whole registry would then read as empty. It is written
// as 0 instead, "no cap set", under which every spend needs approval.
ordered_json cap_number(double v) {
  if (!std::isfinite(v)) return 0.0;
  return v;
}

// Ids, tool, args, status and both times must be present. The other keys may be missing, so that a
// record written without them still loads.
Result<Task> task_from(const json& obj) {
  if (!obj.is_object()) return Error::json("a task is not an object");
  Fields f(obj, "task");
  Task t;
  TARN_TRY(take(f.text("id"), t.id));
  TARN_TRY(take(f.text("agent_id"), t.agent_id));
  TARN_TRY(take(f.text("agent_name"), t.agent_name));
  TARN_TRY(take(f.text("wallet_id"), t.wallet_id));
  TARN_TRY(take(f.text("tool"), t.tool));
  const json* args = f.find("args");
  // Only presence is checked: args may be any JSON value, null included.
  if (args == nullptr) return f.bad("args", "is missing");
  t.args = *args;
  if (const json* sol = f.find("sol_out"); sol != nullptr && !sol->is_null()) {
    if (!sol->is_number()) return f.bad("sol_out", "is not a number");
    t.sol_out = sol->get<double>();
  }
  std::string status;
  TARN_TRY(take(f.text("status"), status));
  auto parsed = status_from_text(status);
  if (!parsed) return f.bad("status", "holds an unknown status");
  t.status = *parsed;
  TARN_TRY(take(f.text("reason", ""), t.reason));
  TARN_TRY(take(f.u64("created"), t.created));
  TARN_TRY(take(f.u64("updated"), t.updated));
  TARN_TRY(take(f.text("signature", ""), t.signature));
  TARN_TRY(take(f.text("address", ""), t.address));
  // Older wallets stored a new account's address on a second line of the signature.
  if (const auto cut = t.signature.find('\n'); cut != std::string::npos && t.address.empty()) {
    // The address is cut out first because the next line shortens the signature. A stored "S\nA"
    // with no address becomes signature "S" and address "A"; with an address present the signature
    // is left alone.
    t.address = text::trim(t.signature.substr(cut + 1));
    t.signature = text::trim(t.signature.substr(0, cut));
  }
  TARN_TRY(take(f.text("error", ""), t.error));
  if (const json* res = f.find("result")) t.result = *res;
  TARN_TRY(take(f.flag("approved_by_human", false), t.approved_by_human));
  return t;
}

// ordered_json writes keys in the order they are set here, so moving a line changes the file text.
ordered_json task_to(const Task& t) {
  ordered_json o;
  o["id"] = t.id;
  o["agent_id"] = t.agent_id;
  o["agent_name"] = t.agent_name;
  o["wallet_id"] = t.wallet_id;
  o["tool"] = t.tool;
  o["args"] = ordered_json(t.args);
  o["sol_out"] = optional_number(t.sol_out);
  o["status"] = status_text(t.status);
  o["reason"] = t.reason;
  o["created"] = t.created;
  o["updated"] = t.updated;
  o["signature"] = t.signature;
  // Only tasks that made an account carry it: other files stay as older wallets wrote them.
  if (!t.address.empty()) o["address"] = t.address;
  o["error"] = t.error;
  // An unset result is written as null and reads back as null, the same as a missing key.
  o["result"] = ordered_json(t.result);
  o["approved_by_human"] = t.approved_by_human;
  return o;
}

Result<Agent> agent_from(const json& obj) {
  if (!obj.is_object()) return Error::json("an agent is not an object");
  Fields f(obj, "agent");
  Agent a;
  TARN_TRY(take(f.text("id"), a.id));
  TARN_TRY(take(f.text("name"), a.name));
  TARN_TRY(take(f.text("key_salt"), a.key_salt));
  TARN_TRY(take(f.text("key_hash"), a.key_hash));
  TARN_TRY(take(f.text("key_hint"), a.key_hint));
  TARN_TRY(take(f.text("wallet_id"), a.wallet_id));
  TARN_TRY(take(f.text("wallet_address"), a.wallet_address));
  if (const json* levels = f.find("levels")) {
    if (!levels->is_object()) return f.bad("levels", "is not an object");
    for (const auto& [tool, level] : levels->items()) {
      if (!level.is_string()) return f.bad("levels", "holds a level that is not a string");
      // get_ref throws when the value is not a string, so the type check above has to come first.
      auto parsed = level_from_text(level.get_ref<const std::string&>());
      if (!parsed) return f.bad("levels", "holds an unknown level");
      a.levels[tool] = *parsed;
    }
  }
  TARN_TRY(take(f.number("per_tx_cap_sol", 0), a.per_tx_cap_sol));
  TARN_TRY(take(f.number("per_day_cap_sol", 0), a.per_day_cap_sol));
  TARN_TRY(take(f.u64("created"), a.created));
  TARN_TRY(take(f.flag("revoked", false), a.revoked));
  TARN_TRY(take(f.u64("last_used", 0), a.last_used));
  return a;
}

ordered_json agent_to(const Agent& a) {
  // Made an object explicitly: an agent with no levels must be written as {}, since a default
  // value would be written as null and agent_from would refuse it.
  ordered_json levels = ordered_json::object();
  for (const auto& [tool, level] : a.levels) levels[tool] = level_text(level);
  ordered_json o;
  o["id"] = a.id;
  o["name"] = a.name;
  o["key_salt"] = a.key_salt;
  o["key_hash"] = a.key_hash;
  o["key_hint"] = a.key_hint;
  o["wallet_id"] = a.wallet_id;
  o["wallet_address"] = a.wallet_address;
  o["levels"] = std::move(levels);
  o["per_tx_cap_sol"] = cap_number(a.per_tx_cap_sol);
  o["per_day_cap_sol"] = cap_number(a.per_day_cap_sol);
  o["created"] = a.created;
  o["revoked"] = a.revoked;
  o["last_used"] = a.last_used;
  return o;
}

Result<json> parse_object(std::string_view text) {
  if (!text::valid_utf8(text)) return Error::json("the file is not valid UTF-8");
  auto doc = jsonio::parse(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return Error::json("the file is not a JSON object");
  return std::move(doc).value();
}

// A file that cannot be read is never written over: it may hold records
// that only a repair can bring back.
Error left_unreadable(const fs::path& path, const Error& why) {
  return Error::message(path.string() + " cannot be read (" + why.text() +
                        "); it is left as it is until it is repaired or removed");
}

// A missing file gives the empty record, while a failed read or parse gives an error. Callers rely
// on that difference to tell a first start from a damaged file. The default limit is 64 MiB.
template <class Record>
Result<Record> load_checked(const fs::path& path, Result<Record> (*parse)(std::string_view),
                            std::size_t max_bytes = 64u << 20) {
  auto bytes = store::read_file_if_exists(path, max_bytes);
  if (!bytes) return bytes.error();
  if (!*bytes) return Record{};
  return parse(**bytes);
}

template <class Record>
Result<Record> load_for_change(const fs::path& path, Result<Record> (*parse)(std::string_view)) {
  auto r = load_checked(path, parse);
  if (!r) {
    return left_unreadable(path, r.error());
  }
  return r;
}

// Reads and parses the file on disk again just before the write. The parsed record serves only as
// proof that the file is readable; its contents are not compared or merged with `bytes`.
template <class Record>
Status save_checked(const fs::path& path, Result<Record> (*parse)(std::string_view), std::string_view bytes,
                    std::size_t max_bytes = 64u << 20) {
  // One bad record makes the readers see nothing; writing our view back would
  // erase every other record for good.
  auto current = load_checked(path, parse, max_bytes);
  if (!current) {
    return left_unreadable(path, current.error());
  }
  return store::write_private(path, bytes);
}

// Recognises the size error by its kind and text, so it depends on the file reader reporting an
// oversized file as EFBIG.
bool too_large(const Error& e) { return e.kind() == error::Kind::Io && e.text() == Error::io_errno(EFBIG).text(); }

// A rough size of one task in the file: its own pretty text, indented two
// levels deeper.
std::size_t task_file_size(const Task& t) {
  std::string own = jsonio::pretty(task_to(t));
  // Each newline starts a line that sits four spaces deeper in the real file, and the 8 leaves
  // room for the first line's indent, the comma and the newline. A task of 500 bytes with 17
  // newlines counts as 500 + 68 + 8 = 576.
  return own.size() + 4 * static_cast<std::size_t>(std::count(own.begin(), own.end(), '\n')) + 8;
}

}  // namespace

std::string_view status_text(TaskStatus s) { return kStatuses[static_cast<int>(s)].text; }
std::string_view status_name(TaskStatus s) { return kStatuses[static_cast<int>(s)].name; }

std::optional<TaskStatus> status_from_text(std::string_view text) {
  for (const auto& row : kStatuses) {
    if (row.text == text) return row.status;
  }
  return std::nullopt;
}

// Compares enum positions: Opened (3) is open, Done (4) is not. Reordering the enum would change
// which tasks can be pruned.
bool is_open(TaskStatus s) { return s <= TaskStatus::Opened; }

std::string_view level_text(Level l) {
  switch (l) {
    case Level::Blocked: return "blocked";
    case Level::Approval: return "approval";
    case Level::Allowed: return "allowed";
  }
  // A value outside the enum reads as the strictest level.
  return "blocked";
}

std::optional<Level> level_from_text(std::string_view text) {
  if (text == "blocked") return Level::Blocked;
  if (text == "approval") return Level::Approval;
  if (text == "allowed") return Level::Allowed;
  return std::nullopt;
}

std::uint64_t now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Without the check, a negative count cast to unsigned would become a huge time and make open
  // tasks look long idle.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

fs::path registry_path() { return store::config_dir() / "agents.json"; }
fs::path tasks_path() { return store::config_dir() / "agent-tasks.json"; }

std::string tasks_text(const TaskBook& book) {
  ordered_json tasks = ordered_json::array();
  for (const auto& t : book.tasks) tasks.push_back(task_to(t));
  ordered_json doc;
  doc["tasks"] = std::move(tasks);
  return jsonio::pretty(doc);
}

std::string registry_text(const Registry& reg) {
  ordered_json agents = ordered_json::array();
  for (const auto& a : reg.agents) agents.push_back(agent_to(a));
  ordered_json doc;
  doc["version"] = reg.version;
  doc["agents"] = std::move(agents);
  return jsonio::pretty(doc);
}

Result<TaskBook> parse_tasks(std::string_view text) {
  auto doc = parse_object(text);
  if (!doc) return doc.error();
  TaskBook book;
  auto it = doc->find("tasks");
  // An object without "tasks" is a valid empty book; a "tasks" that is not a list is an error.
  if (it == doc->end()) return book;
  if (!it->is_array()) return Error::json("\"tasks\" is not a list");
  for (const auto& item : *it) {
    auto t = task_from(item);
    if (!t) return t.error();
    book.tasks.push_back(std::move(*t));
  }
  return book;
}

Result<Registry> parse_registry(std::string_view text) {
  auto doc = parse_object(text);
  if (!doc) return doc.error();
  Registry reg;
  if (auto v = doc->find("version"); v != doc->end()) {
    // The range is checked before narrowing, since 4294967296 would otherwise become version 0.
    // The type test runs first, so a string never reaches the conversion.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return Error::json("\"version\" is not an unsigned 32-bit integer");
    }
    reg.version = v->get<std::uint32_t>();
  }
  auto it = doc->find("agents");
  if (it == doc->end()) return reg;
  if (!it->is_array()) return Error::json("\"agents\" is not a list");
  for (const auto& item : *it) {
    auto a = agent_from(item);
    if (!a) return a.error();
    reg.agents.push_back(std::move(*a));
  }
  return reg;
}

// An unreadable file looks the same as one with no agents here, so a change must start from
// load_registry_for_change instead.
Registry load_registry() {
  auto r = load_checked<Registry>(registry_path(), parse_registry);
  return r ? std::move(r).value() : Registry{};
}

TaskBook load_tasks() {
  auto r = load_checked<TaskBook>(tasks_path(), parse_tasks, kMaxTaskFileReadBytes);
  TaskBook book = r ? std::move(r).value() : TaskBook{};
  // Changes only the copy in memory. Until some change is saved, each look expires the same idle
  // tasks again.
  expire_and_prune(book, now());
  return book;
}

Result<Registry> load_registry_for_change() {
  return load_for_change<Registry>(registry_path(), parse_registry);
}

Result<TaskBook> load_tasks_for_change() {
  const fs::path path = tasks_path();
  // Uses load_checked directly because too_large needs the original error, which load_for_change
  // would already have wrapped in a message.
  auto r = load_checked<TaskBook>(path, parse_tasks, kMaxTaskFileReadBytes);
  if (!r && too_large(r.error())) {
    // Kept for whoever wants to look, but out of every agent's way.
    fs::path aside = path;
    aside += ".oversize";
    // The rename stays within one directory and replaces an earlier file of that name, so at most
    // one is kept. If it fails, the change stops and the large file stays in place.
    if (::rename(path.c_str(), aside.c_str()) != 0) return Error::io_errno(errno);
    r = TaskBook{};
  }
  if (!r) {
    return left_unreadable(path, r.error());
  }
  // Expired and pruned tasks reach the disk when the caller saves this book.
  expire_and_prune(*r, now());
  return r;
}

// The texts never throw: the writer replaces what is not UTF-8.
Status save_tasks(const TaskBook& book) {
  std::string text = tasks_text(book);
  // A text of exactly 4194304 bytes still passes.
  if (text.size() > kMaxTaskFileBytes) {
    return Error::message("the agent task file would pass " + std::to_string(kMaxTaskFileBytes >> 20) +
                          " MiB; nothing was saved");
  }
  // The caller holds the agent lock: no live writer of the file is mid-way.
  store::remove_orphan_temporaries(tasks_path());
  // Passes the loaders' read limit, so a file too large for them is refused here as well and not
  // overwritten.
  return save_checked<TaskBook>(tasks_path(), parse_tasks, text, kMaxTaskFileReadBytes);
}

// Marks finished tasks to drop, oldest first, and builds a trimmed copy. The book itself is
// replaced only at the end, which is what keeps it unchanged on failure.
Status fit_task_file(TaskBook& book, std::string_view keep) {
  std::size_t size = tasks_text(book).size();
  if (size <= kMaxTaskFileBytes) return {};
  // A spend inside the cap window stays whatever else the file holds: were
  // it dropped, an agent filing junk tasks would wear its own day total down.
  const std::uint64_t at = now();
  // Holds positions in book.tasks, not tasks, so they stay valid only while the book is not
  // modified.
  std::vector<std::size_t> finished;
  for (std::size_t i = 0; i < book.tasks.size(); ++i) {
    const Task& t = book.tasks[i];
    if (!is_open(t.status) && t.id != keep && !counts_toward_day_cap(t, at)) finished.push_back(i);
  }
  // Tasks with equal times keep their book order, so the earlier entry goes first.
  std::stable_sort(finished.begin(), finished.end(),
                   [&](std::size_t a, std::size_t b) { return book.tasks[a].updated < book.tasks[b].updated; });
  std::vector<bool> drop(book.tasks.size(), false);
  auto without_dropped = [&] {
    TaskBook out;
    for (std::size_t i = 0; i < book.tasks.size(); ++i) {
      if (!drop[i]) out.tasks.push_back(book.tasks[i]);
    }
    return out;
  };
  // Estimated sizes choose how many go; the real text decides.
  std::size_t next = 0;
  // With an estimated size of 4,500,000 and old tasks of 200,000 bytes each, the size falls to
  // 4,300,000 and then 4,100,000, so two are marked. Building the full text after each drop would
  // cost far more.
  for (; next < finished.size() && size > kMaxTaskFileBytes; ++next) {
    drop[finished[next]] = true;
    std::size_t freed = task_file_size(book.tasks[finished[next]]);
    // Stops at 0 because an unsigned size would wrap around if the estimate were larger than what
    // is left.
    size = freed < size ? size - freed : 0;
  }
  TaskBook fitted = without_dropped();
  // An estimate that is too high ends the loop above early. This loop then carries on from the
  // same `next`, one task at a time, measuring the real text.
  while (tasks_text(fitted).size() > kMaxTaskFileBytes) {
    if (next == finished.size()) {
      return Error::message("the agent task file is full (" + std::to_string(kMaxTaskFileBytes >> 20) +
                            " MiB); approve, reject or let open tasks expire first");
    }
    drop[finished[next++]] = true;
    fitted = without_dropped();
  }
  book = std::move(fitted);
  return {};
}

Status save_registry(const Registry& reg) {
  return save_checked<Registry>(registry_path(), parse_registry, registry_text(reg));
}

// Expiry runs before pruning, and both measure from `updated`, not from `created`, so any update
// to that time restarts the wait.
void expire_and_prune(TaskBook& book, std::uint64_t now) {
  // A time ahead of the clock counts as age 0; a plain subtraction would wrap to a huge age and
  // expire or remove the task at once.
  auto age = [now](const Task& t) { return t.updated > now ? 0 : now - t.updated; };
  for (auto& t : book.tasks) {
    std::uint64_t idle = age(t);
    bool approved = t.status == TaskStatus::Approved || t.status == TaskStatus::Allowed;
    bool waiting = t.status == TaskStatus::PendingApproval || t.status == TaskStatus::Opened;
    // The limits themselves are still allowed: an approved task idle for 900 seconds stays and one
    // idle for 901 expires. Opened tasks get the longer limit, like those awaiting approval.
    if ((approved && idle > kApprovedIdleLimit) || (waiting && idle > kWaitingIdleLimit)) {
      t.status = TaskStatus::Expired;
      // Restarts the clock, so a task that expires now has age 0 in the pruning below and is kept
      // for seven days from its expiry, however long it had been idle.
      t.updated = now;
    }
  }
  // Here the limit is inclusive: a finished task goes at exactly 604800 seconds. Open tasks are
  // not removed at any age.
  std::erase_if(book.tasks, [&](const Task& t) { return !is_open(t.status) && age(t) >= kFinishedKeep; });
}

}  // namespace tarn_core::agents
