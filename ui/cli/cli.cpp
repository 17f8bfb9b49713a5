#include "ui/cli/cli.hpp"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cerrno>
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
    const bool failed = c.handler();
    scrub_stack();
    return failed ? 1 : 0;
  }
  return std::nullopt;
}

void ok(const nlohmann::json& value) { write_line(tarn_core::jsonio::compact(value)); }

void secret_ok(const tarn_core::jsonio::SecretJson& value) {
  tarn_core::jsonio::SecretString line = tarn_core::jsonio::compact(value);
  line.push_back('\n');
  (void)tarn_core::store::write_all(STDOUT_FILENO, std::string_view(line.data(), line.size()));
}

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

tarn_core::Result<tarn_core::bytes::SecretBytes> read_stdin() {
  using tarn_core::bytes::SecretBytes;
  // Read straight into wiped memory: no stack buffer or growing string keeps a copy.
  SecretBytes buffer(kMaxRequestBytes + 1);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tarn_core::Error::io_errno(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled > kMaxRequestBytes) return tarn_core::Error::message("request is larger than 1 MiB");
  }
  SecretBytes out(buffer.data(), filled);
  if (!tarn_core::text::valid_utf8(out.view())) return tarn_core::Error::message("stream did not contain valid UTF-8");
  return out;
}

std::optional<RequestJson> read_request(std::string_view payload_message) {
  auto text = read_stdin();
  if (!text) {
    fail(text.error().text());
    return std::nullopt;
  }
  auto parsed = tarn_core::jsonio::parse_secret(text->view());
  if (!parsed) {
    fail(payload_message);
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Deep enough for the reader, the parser and the writer of one request.
[[gnu::noinline]] void scrub_stack() {
  constexpr std::size_t kScrubBytes = 256 * 1024;
  volatile unsigned char area[kScrubBytes];
  tarn_core::bytes::wipe(const_cast<unsigned char*>(area), sizeof area);
}

// The file is re-read just before the save; if another process changed it
// meanwhile, the change is made again on the fresh copy.
bool change_store(const std::function<tarn_core::Status(tarn_core::store::WalletStore&)>& change) {
  auto done = tarn_core::store::update_store(tarn_core::store::wallets_path(), change);
  if (!done) {
    fail(tarn_core::store::vault_failure_text(done.error()));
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

std::string_view Request::view(const char* key) const {
  if (!value_.is_object()) return {};
  auto it = value_.find(key);
  if (it == value_.end() || !it->is_string()) return {};
  const auto& stored = it->get_ref<const tarn_core::jsonio::SecretString&>();
  return {stored.data(), stored.size()};
}

std::string Request::raw(const char* key) const { return std::string(view(key)); }

std::string Request::text(const char* key) const { return tarn_core::text::trim(view(key)); }

tarn_core::bytes::SecretBytes Request::secret(const char* key) const {
  return tarn_core::bytes::SecretBytes(view(key));
}

tarn_core::bytes::SecretBytes Request::secret_text(const char* key) const {
  return tarn_core::bytes::SecretBytes(tarn_core::text::trim_view(view(key)));
}

bool Request::flag(const char* key) const {
  if (!value_.is_object()) return false;
  auto it = value_.find(key);
  return it != value_.end() && it->is_boolean() && it->get<bool>();
}

bool Request::has(const char* key) const { return value_.is_object() && value_.contains(key); }

}  // namespace tarn_vault::cli
