#include "ui/cli/cli.hpp"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/model/bytes.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/store.hpp"
#include "core/model/text.hpp"

namespace tarn_vault::cli {

namespace {

struct Command {
  std::string_view flag;
  bool (*handler)();
};

// Recognised only as the first argument, compared exactly.
constexpr Command kCommands[] = {
    {"--add-wallet", add_wallet},         {"--add-watch", add_watch},
    {"--add-ledger", add_ledger},         {"--add-trezor", add_trezor},
    {"--scan-ledger", scan_ledger},       {"--scan-trezor", scan_trezor},
    {"--export-keys", export_keys},       {"--new-mnemonic", new_mnemonic},
    {"--derive-account", derive_account}, {"--remove-wallet", remove_wallet},
    {"--rename-wallet", rename_wallet},   {"--decode-tx", decode_tx},
};

void write_line(std::string line) {
  line.push_back('\n');
  // A failure is a closed pipe: the exit status still tells the outcome.
  (void)tarn_core::store::write_all(STDOUT_FILENO, line);
  // Replies may carry keys.
  tarn_core::bytes::wipe(line);
}

}  // namespace

std::optional<int> run(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  for (const Command& c : kCommands) {
    if (args.front() != c.flag) continue;
    // A caller that stopped reading must not turn the outcome into a death by
    // signal: the reply's write just fails and the exit status still tells.
    std::signal(SIGPIPE, SIG_IGN);
    return c.handler() ? 1 : 0;
  }
  return std::nullopt;
}

void ok(const nlohmann::json& value) { write_line(tarn_core::jsonio::compact(value)); }

void fail(std::string_view message) {
  nlohmann::json reply = {{"error", message}, {"ok", false}};
  write_line(tarn_core::jsonio::compact(reply));
}

void rec_ok(const tarn_core::store::WalletRecord& r) {
  ok({{"address", r.address},
      {"hw_device_id", r.hw_device_id},
      {"id", r.id},
      {"key_type", r.key_type},
      {"name", r.name},
      {"ok", true},
      {"path", r.derivation_path}});
}

tarn_core::Result<std::string> read_stdin() {
  auto out = tarn_core::store::read_all(STDIN_FILENO, kMaxRequestBytes,
                                        tarn_core::Error::message("request is larger than 1 MiB"));
  if (out && !tarn_core::text::valid_utf8(*out)) return tarn_core::Error::message("stream did not contain valid UTF-8");
  return out;
}

std::optional<nlohmann::json> read_request(std::string_view payload_message) {
  auto text = read_stdin();
  if (!text) {
    fail(text.error().text());
    return std::nullopt;
  }
  auto parsed = tarn_core::jsonio::parse(*text);
  tarn_core::bytes::wipe(*text);  // may hold a password or a phrase
  if (!parsed) {
    fail(payload_message);
    return std::nullopt;
  }
  return std::move(*parsed);
}

// The file is re-read just before the save; if another process changed it
// meanwhile, the change is made again on the fresh copy.
bool change_store(const std::function<tarn_core::Status(tarn_core::store::WalletStore&)>& change) {
  auto done = tarn_core::store::update_store(tarn_core::store::wallets_path(), change);
  if (!done) {
    fail(done.error().text());
    return false;
  }
  return true;
}

std::optional<tarn_core::store::WalletRecord> change_record(
    const std::function<tarn_core::Result<tarn_core::store::WalletRecord>(tarn_core::store::WalletStore&)>& change) {
  tarn_core::store::WalletRecord record;
  bool saved = change_store([&](tarn_core::store::WalletStore& s) -> tarn_core::Status {
    auto rec = change(s);
    if (!rec) return rec.error();
    record = std::move(*rec);
    return {};
  });
  if (!saved) return std::nullopt;
  return record;
}

std::string Request::raw(const char* key) const {
  const nlohmann::json& v = value_;
  if (!v.is_object()) return {};
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string Request::text(const char* key) const { return tarn_core::text::trim(raw(key)); }

bool Request::flag(const char* key) const {
  const nlohmann::json& v = value_;
  if (!v.is_object()) return false;
  auto it = v.find(key);
  return it != v.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace tarn_vault::cli
