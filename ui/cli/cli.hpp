#pragma once
// The one-shot JSON command line: one flag, one JSON object on standard
// input, one sorted compact JSON line on standard output, exit status 0 or 1.
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/wallets.hpp"

namespace tarn_vault::cli {

// Runs the command the first argument names. Nothing (and nothing read or
// written) when there is no argument or the first one is not a flag.
std::optional<int> run(const std::vector<std::string>& args);

// Reply writers: one compact line, keys in sorted order, then a line feed.
void ok(const nlohmann::json& value);
// A reply that carries a secret: built and written in memory that is wiped.
void secret_ok(const tarn_core::jsonio::SecretJson& value);
void fail(std::string_view message);
// The record reply of the commands that add or remove one wallet.
void rec_ok(const tarn_core::store::WalletRecord& record);

// Standard input, read whole (at most kMaxRequestBytes) as UTF-8 text, into
// memory that is wiped after use: a request may hold a password or a phrase.
inline constexpr std::size_t kMaxRequestBytes = 1u << 20;
tarn_core::Result<tarn_core::bytes::SecretBytes> read_stdin();

// Every request is held as a value whose memory is wiped when freed.
using RequestJson = tarn_core::jsonio::SecretJson;

// A parsed request. A member counts only when the request is an object and
// the member has the right JSON type; anything else reads as empty (false).
class Request {
 public:
  explicit Request(const RequestJson& value) : value_(value) {}

  // Trimmed of Unicode white space.
  std::string text(const char* key) const;
  // As given: scan inputs, endpoints.
  std::string raw(const char* key) const;
  // Secrets: as given (passwords, passphrases) or trimmed (phrases, keys).
  tarn_core::bytes::SecretBytes secret(const char* key) const;
  tarn_core::bytes::SecretBytes secret_text(const char* key) const;
  bool flag(const char* key) const;
  // Whether the request is an object with this member, of any type.
  bool has(const char* key) const;

 private:
  std::string_view view(const char* key) const;

  const RequestJson& value_;
};

// Reads and parses standard input. On failure the failure reply (the read
// error's text, or `payload_message` when the text is not JSON) has been
// written and nothing is returned.
std::optional<RequestJson> read_request(std::string_view payload_message);

// Zeroes the stack below the caller, where the reading, parsing and writing
// of a request left copies of what they handled.
void scrub_stack();

// Applies one change to the wallets file: load, change in memory, save.
// False when it failed; the failure reply has then been written.
bool change_store(const std::function<tarn_core::Status(tarn_core::store::WalletStore&)>& change);
// A change that makes or takes one wallet: its record, or nothing when it
// failed (the failure reply has then been written).
std::optional<tarn_core::store::WalletRecord> change_record(
    const std::function<tarn_core::Result<tarn_core::store::WalletRecord>(tarn_core::store::WalletStore&)>& change);

// The commands; each reads standard input itself and answers whether it failed.
// Wallets and phrases (wallets.cpp).
bool add_wallet();
bool add_watch();
bool export_keys();
bool new_mnemonic();
bool derive_account();
bool remove_wallet();
bool rename_wallet();
// Hardware wallets (hardware.cpp) and transaction decoding (decode.cpp).
bool add_ledger();
bool add_trezor();
bool scan_ledger();
bool scan_trezor();
bool decode_tx();

}  // namespace tarn_vault::cli
