#include "core/agents/claims.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/jsonio.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"

namespace tarn_core::agents {

namespace {

std::filesystem::path claims_path() { return store::wallets_path().parent_path() / "agent-runs.json"; }

Result<std::vector<std::string>> load_claims() {
  auto text = store::read_private_file_if_exists(claims_path(), 1 << 20);
  if (!text) return std::move(text).error();
  if (!*text) return std::vector<std::string>{};
  auto doc = jsonio::parse(**text);
  if (!doc || !doc->is_array()) return Error::message("The record of started agent tasks is damaged");
  std::vector<std::string> ids;
  for (const auto& id : *doc) {
    if (!id.is_string()) return Error::message("The record of started agent tasks is damaged");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

Status save_claims(const std::vector<std::string>& ids) {
  return store::write_private(claims_path(), nlohmann::json(ids).dump() + "\n");
}

}  // namespace

Status claim_task(std::string_view task_id) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto ids = load_claims();
  if (!ids) return std::move(ids).error();
  if (std::find(ids->begin(), ids->end(), task_id) != ids->end()) {
    return Error::message("This agent task was already signed once; it is not signed again");
  }
  ids->emplace_back(task_id);
  return save_claims(*ids);
}

Status release_task(std::string_view task_id) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto ids = load_claims();
  if (!ids) return std::move(ids).error();
  ids->erase(std::remove(ids->begin(), ids->end(), task_id), ids->end());
  return save_claims(*ids);
}

}  // namespace tarn_core::agents
