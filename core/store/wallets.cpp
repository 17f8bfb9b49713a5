#include "core/store/wallets.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "core/keys/hd.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"
#include "core/model/text.hpp"

namespace tarn_core::store {

namespace {

constexpr int kUpdateAttempts = 5;

Error missing(std::string_view key) { return Error::json("missing field `" + std::string(key) + "`"); }
Error bad_type(std::string_view key, std::string_view want) {
  return Error::json("invalid type for `" + std::string(key) + "`, expected " + std::string(want));
}

// Required text: absent and wrong types are both refused.
Status read_required_text(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return missing(key);
  if (!it->is_string()) return bad_type(key, "a string");
  out = it->get<std::string>();
  return {};
}

// Optional text: absent keeps the default; null and other types are refused.
Status read_text(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_string()) return bad_type(key, "a string");
  out = it->get<std::string>();
  return {};
}

Status read_flag(const nlohmann::json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_boolean()) return bad_type(key, "a boolean");
  out = it->get<bool>();
  return {};
}

Status read_number(const nlohmann::json& obj, const char* key, double& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_number()) return bad_type(key, "a number");
  out = it->get<double>();
  return {};
}

Status read_blob(const nlohmann::json& obj, const char* key, std::optional<vault::EncryptedBlob>& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  auto blob = vault::optional_blob_from_json(*it);
  if (!blob) {
    // Built by appending: GCC 12 warns falsely on "literal" + std::string&& here.
    std::string message = "`";
    message.append(key).append("`: ").append(blob.error().detail());
    return Error::json(std::move(message));
  }
  out = std::move(*blob);
  return {};
}

Result<WalletRecord> record_from_json(const nlohmann::json& v) {
  if (!v.is_object()) return Error::json("invalid type for a wallet, expected an object");
  WalletRecord r;
  r.derivation_path = std::string(hd::kDefaultPath);
  TARN_TRY(read_required_text(v, "id", r.id));
  TARN_TRY(read_required_text(v, "name", r.name));
  TARN_TRY(read_required_text(v, "address", r.address));
  TARN_TRY(read_required_text(v, "key_type", r.key_type));
  TARN_TRY(read_text(v, "derivation_path", r.derivation_path));
  TARN_TRY(read_blob(v, "secret", r.secret));
  TARN_TRY(read_blob(v, "mnemonic", r.mnemonic));
  TARN_TRY(read_text(v, "hw_plugin", r.hw_plugin));
  TARN_TRY(read_text(v, "hw_device_id", r.hw_device_id));
  TARN_TRY(read_number(v, "max_sol_per_tx", r.max_sol_per_tx));
  TARN_TRY(read_flag(v, "token2022_extra_confirm", r.token2022_extra_confirm));
  TARN_TRY(read_number(v, "max_usd_per_tx", r.max_usd_per_tx));
  TARN_TRY(read_number(v, "daily_usd_cap", r.daily_usd_cap));
  TARN_TRY(read_flag(v, "block_infinite_approve", r.block_infinite_approve));
  return r;
}

nlohmann::ordered_json record_to_json(const WalletRecord& r) {
  nlohmann::ordered_json o;
  o["id"] = r.id;
  o["name"] = r.name;
  o["address"] = r.address;
  o["key_type"] = r.key_type;
  o["derivation_path"] = r.derivation_path;
  if (r.secret) o["secret"] = vault::to_json(*r.secret);
  o["mnemonic"] = r.mnemonic ? vault::to_json(*r.mnemonic) : nlohmann::ordered_json(nullptr);
  if (!r.hw_plugin.empty()) o["hw_plugin"] = r.hw_plugin;
  if (!r.hw_device_id.empty()) o["hw_device_id"] = r.hw_device_id;
  o["max_sol_per_tx"] = r.max_sol_per_tx;
  o["token2022_extra_confirm"] = r.token2022_extra_confirm;
  o["max_usd_per_tx"] = r.max_usd_per_tx;
  o["daily_usd_cap"] = r.daily_usd_cap;
  o["block_infinite_approve"] = r.block_infinite_approve;
  return o;
}

// The store a read of the wallets file gives: no file, or only white space,
// is the empty store.
Result<WalletStore> store_from_file(const std::optional<std::string>& file) {
  if (!file) return WalletStore{};
  if (!text::valid_utf8(*file)) return Error::io("stream did not contain valid UTF-8");
  if (text::trim(*file).empty()) return WalletStore{};
  return parse_store(*file);
}

// The store a change starts from. Unlike a plain load, a file that is there
// but blank is refused: no writer of ours leaves one, so it is what remains
// of lost wallets, and a new password must never be accepted over it.
Result<WalletStore> store_for_change(const std::filesystem::path& path, const std::optional<std::string>& file) {
  if (file && text::trim(*file).empty()) {
    return Error::message("The wallets file " + path.string() +
                          " is empty: the wallets it held were lost by an earlier failed save. It was left as it "
                          "is; restore it from a backup, or move it away to start a new vault.");
  }
  return store_from_file(file);
}

// One change made on the file text it started from; the rendered new text.
struct Prepared {
  std::optional<std::string> from;
  Result<std::string> text;
};

Prepared prepare(const std::filesystem::path& path, std::optional<std::string> from,
                 const std::function<Status(WalletStore&)>& change) {
  auto store = store_for_change(path, from);
  if (!store) return {std::move(from), store.error()};
  if (Status changed = change(*store); !changed) return {std::move(from), changed.error()};
  return {std::move(from), render_store(*store)};
}

}  // namespace

std::string_view default_path() { return hd::kDefaultPath; }

Result<WalletStore> parse_store(std::string_view text) {
  auto parsed = jsonio::parse(text);
  if (!parsed) return parsed.error();
  const nlohmann::json& root = *parsed;
  if (!root.is_object()) return Error::json("invalid type for the wallets file, expected an object");

  WalletStore s;
  auto version = root.find("version");
  if (version == root.end()) return missing("version");
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return bad_type("version", "an unsigned 32-bit integer");
  }
  s.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());

  if (auto wallets = root.find("wallets"); wallets != root.end()) {
    if (!wallets->is_array()) return bad_type("wallets", "an array");
    for (const auto& w : *wallets) {
      auto r = record_from_json(w);
      if (!r) return r.error();
      s.wallets.push_back(std::move(*r));
    }
  }
  TARN_TRY(read_text(root, "active_id", s.active_id));
  return s;
}

Result<std::string> render_store(const WalletStore& store) {
  nlohmann::ordered_json root;
  root["version"] = store.version;
  root["wallets"] = nlohmann::ordered_json::array();
  for (const auto& r : store.wallets) root["wallets"].push_back(record_to_json(r));
  root["active_id"] = store.active_id;
  try {
    return root.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return Error::json(e.what());
  }
}

Result<WalletStore> load_store(const std::filesystem::path& path) {
  auto file = read_private_file_if_exists(path);
  if (!file) return file.error();
  return store_from_file(*file);
}

Status save_store(const std::filesystem::path& path, const WalletStore& store) {
  auto text = render_store(store);
  if (!text) return text.error();
  return write_private(path, *text);
}

Status update_store(const std::filesystem::path& path, const std::function<Status(WalletStore&)>& change) {
  // A first pass without the lock: the slow key derivation of one program
  // then runs beside the others' instead of after them.
  auto first = read_private_file_if_exists(path);
  if (!first) return first.error();
  Prepared prepared = prepare(path, std::move(*first), change);

  auto held = StoreLock::take_in(path.parent_path());
  if (!held) return std::move(held).error();
  remove_orphan_temporaries(path);
  for (int attempt = 0; attempt < kUpdateAttempts; ++attempt) {
    auto now = read_private_file_if_exists(path);
    if (!now) return now.error();
    // Only the exact file a change was made from is written over; a writer
    // that ignores the lock makes the change run again on its file.
    if (*now == prepared.from) {
      if (!prepared.text) return prepared.text.error();
      return write_private(path, *prepared.text);
    }
    prepared = prepare(path, std::move(*now), change);
  }
  return Error::message("the wallets file kept changing while this ran; nothing was saved");
}

}  // namespace tarn_core::store
