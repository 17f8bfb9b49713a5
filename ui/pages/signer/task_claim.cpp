/*
 * Keeps a list of agent task ids in a JSON file beside the wallets file, so that a claimed id is
 * refused until it is released. Claiming and releasing both take the store lock, load the whole
 * list, change it in memory and write it back whole.
 */
#include "ui/pages/signer/task_claim.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/jsonio.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

std::filesystem::path claims_path() { return tc::store::wallets_path().parent_path() / "agent-runs.json"; }

tc::Result<std::vector<std::string>> load_claims() {
  auto text = tc::store::read_private_file_if_exists(claims_path(), 1 << 20);
  if (!text) return std::move(text).error();
  if (!*text) return std::vector<std::string>{};
  auto doc = tc::jsonio::parse(**text);
  // Damage is an error, not an empty list: starting over would forget the earlier claims and let
  // their tasks be claimed again.
  if (!doc || !doc->is_array()) return tc::Error::message("The record of started agent tasks is damaged");
  std::vector<std::string> ids;
  for (const auto& id : *doc) {
    if (!id.is_string()) return tc::Error::message("The record of started agent tasks is damaged");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

tc::Status save_claims(const std::vector<std::string>& ids) {
  return tc::store::write_private(claims_path(), nlohmann::json(ids).dump() + "\n");
}

}  // namespace

tc::Status claim_task(std::string_view task_id) {
  // Held until the function returns, so no other holder can write between this load and this save.
  auto lock = tc::store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto ids = load_claims();
  if (!ids) return std::move(ids).error();
  if (std::find(ids->begin(), ids->end(), task_id) != ids->end()) {
    return tc::Error::message("This agent task was already signed once; it is not signed again");
  }
  ids->emplace_back(task_id);
  return save_claims(*ids);
}

tc::Status release_task(std::string_view task_id) {
  auto lock = tc::store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto ids = load_claims();
  if (!ids) return std::move(ids).error();
  // An id that is not in the list is no error: the same list is written back.
  ids->erase(std::remove(ids->begin(), ids->end(), task_id), ids->end());
  return save_claims(*ids);
}

}  // namespace tarn_vault::pages::signer
