#include "core/store/wallet_ops.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cstdio>
#include <atomic>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/keys/hd.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/read_fd.hpp"
#include "core/keys/mnemonic.hpp"
#include "core/model/text.hpp"
#include "core/keys/vault.hpp"

namespace tarn_core::store {

namespace {

Status check_limit(const WalletStore& store) {
  if (store.wallets.size() >= kMaxWallets) return Error::message(std::to_string(kMaxWallets) + " wallets is the limit");
  return {};
}

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

WalletRecord fresh_record(std::string_view name, std::string address, std::string key_type) {
  WalletRecord r;
  r.id = new_id();
  r.name = text::trim(name);
  r.address = std::move(address);
  r.key_type = std::move(key_type);
  return r;
}

WalletRecord append(WalletStore& store, WalletRecord record) {
  store.wallets.push_back(record);
  store.active_id = record.id;
  store.version = 1;
  return record;
}

// A JSON array of integers 0..255, the way key files hold a secret key.
std::optional<bytes::SecretBytes> json_byte_array(std::string_view text) {
  auto parsed = jsonio::parse(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  bytes::SecretBytes out(parsed->size());
  std::size_t i = 0;
  for (const auto& v : *parsed) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return std::nullopt;
    out[i++] = static_cast<std::uint8_t>(v.get<std::uint64_t>());
  }
  for (auto& v : *parsed) v = 0;  // the parsed copy held the key too
  return out;
}

Error secret_size() { return Error::message("secret key must be 64 bytes"); }
Error address_mismatch() { return Error::message("wallet blob does not match stored address"); }
Error corrupt_phrase() { return Error::message("corrupt mnemonic blob"); }

// The keypair sealed in a software wallet's secret blob.
Result<keypair::Keypair> open_secret(const vault::EncryptedBlob& blob, std::string_view password) {
  auto plain = vault::decrypt(blob, password);
  if (!plain) return plain.error();
  if (plain->size() != keypair::Keypair::kSecretBytes) return secret_size();
  return keypair::Keypair::from_seed32(plain->span().first(keypair::Keypair::kSeedBytes));
}

// What a failure to open a record's key tells of the record, when it is
// neither the password nor memory: no password mends these.
std::optional<std::string> key_damage(const Error& error) {
  if (error == address_mismatch()) return "its key does not give its address";
  if (vault::is_malformed(error) || error == secret_size()) return "its key cannot be read (" + error.text() + ")";
  return std::nullopt;
}

// Whether a phrase derives the record's address at the record's path with
// the empty BIP-39 passphrase. A wallet made with a passphrase (stored
// nowhere) never passes, so failing this alone proves nothing.
bool phrase_gives_address(const WalletRecord& record, const bytes::SecretBytes& phrase) {
  const std::string path = record.derivation_path.empty() ? std::string(default_path()) : record.derivation_path;
  auto kp = keypair::Keypair::from_mnemonic(phrase.view(), "", path);
  return kp && kp->address() == record.address;
}

// The record `phrase`, stored with `owner` but not giving its address, was
// moved from: it gives that record's address while that record holds a
// different phrase. Null when there is none; a passphrase wallet of a phrase
// that a plain wallet of the vault holds too is not one.
const WalletRecord* moved_from_another_record(const WalletStore& store, const WalletRecord& owner,
                                              const bytes::SecretBytes& phrase, std::string_view password) {
  for (const WalletRecord& r : store.wallets) {
    if (&r == &owner || !r.mnemonic || !phrase_gives_address(r, phrase)) continue;
    auto own = export_mnemonic(r, password);
    if (!own || !(*own == phrase)) return &r;
  }
  return nullptr;
}

// Said beside an account derived from a phrase whose own wallet needs a passphrase too.
std::string derived_without_passphrase(std::string_view first_wallet) {
  std::string text = "This account is derived from the recovery phrase of the wallet \"";
  text.append(first_wallet).append("\" alone, without the BIP-39 passphrase that wallet's address needs as well.");
  return text;
}

}  // namespace

std::string new_id() {
  std::uint8_t raw[8];
  randombytes_buf(raw, sizeof raw);
  std::uint64_t r = 0;
  for (std::uint8_t b : raw) r = (r << 8) | b;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return hex(r) + hex(ms < 0 ? 0 : static_cast<std::uint64_t>(ms));
}

Result<bytes::SecretBytes> secret_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == keypair::Keypair::kSecretBytes) return bytes::SecretBytes(bytes);
  if (bytes.size() == keypair::Keypair::kSeedBytes) {
    auto kp = keypair::Keypair::from_seed32(bytes);
    if (!kp) return kp.error();
    return bytes::SecretBytes(std::span<const std::uint8_t>(kp->secret()));
  }
  return Error::message("secret key must be 32 or 64 bytes (JSON array or base58)");
}

std::uint32_t next_solana_account(const WalletStore& store) {
  std::set<std::uint32_t> used;
  for (const auto& r : store.wallets) {
    if (auto n = hd::account_index(r.derivation_path)) used.insert(*n);
    else if (r.mnemonic && r.derivation_path.empty()) used.insert(0);
  }
  std::uint32_t n = 0;
  while (used.count(n) != 0) ++n;
  return n;
}

Result<WalletRecord> add_mnemonic_wallet(WalletStore& store, std::string_view name, std::string_view phrase,
                                         std::string_view password) {
  return add_mnemonic_wallet_at_path(store, name, phrase, password, default_path(), "");
}

Result<WalletRecord> add_mnemonic_wallet_at_path(WalletStore& store, std::string_view name,
                                                 std::string_view phrase, std::string_view password,
                                                 std::string_view path, std::string_view passphrase) {
  TARN_TRY(check_limit(store));
  // validate trims itself, into a buffer it wipes.
  if (!mnemonic::validate(phrase)) return Error::invalid_mnemonic();
  std::string use_path = text::trim(path);
  if (use_path.empty()) use_path = std::string(default_path());
  auto kp = keypair::Keypair::from_mnemonic(phrase, passphrase, use_path);
  if (!kp) return kp.error();
  auto secret = vault::encrypt(kp->secret(), password);
  if (!secret) return secret.error();
  auto phrase_blob = vault::encrypt(phrase, password);
  if (!phrase_blob) return phrase_blob.error();

  WalletRecord r = fresh_record(name, kp->address(), "mnemonic");
  r.derivation_path = use_path;
  r.secret = std::move(*secret);
  r.mnemonic = std::move(*phrase_blob);
  return append(store, std::move(r));
}

Result<WalletRecord> add_derived_account(WalletStore& store, std::string_view name, std::string_view password,
                                         std::string* note) {
  TARN_TRY(check_limit(store));
  if (password.size() < vault::kMinPasswordBytes) return Error::message("Password must be at least 8 characters");
  if (!store.wallets.empty()) {
    auto proof = unlock_store(store, password);  // the keys are wiped as it goes out of scope
    if (!proof) return proof.error();
  }
  auto first = std::find_if(store.wallets.begin(), store.wallets.end(),
                            [](const WalletRecord& r) { return r.mnemonic.has_value(); });
  if (first == store.wallets.end()) return Error::message("No recovery phrase on this vault");
  auto phrase = export_mnemonic(*first, password);
  if (!phrase) {
    const Error& error = phrase.error();
    // The password opened every key of the vault just now, so a phrase it
    // cannot open is damaged.
    if (error.kind() == error::Kind::WrongPassword && software_wallet_count(store) > 0) {
      return damaged_wallet(*first, "the password opens its key but not its recovery phrase");
    }
    if (vault::is_malformed(error) || error == corrupt_phrase()) {
      return damaged_wallet(*first, "its recovery phrase cannot be read (" + error.text() + ")");
    }
    return phrase.error();
  }
  // Derived accounts take the empty passphrase, whatever passphrase the
  // first wallet was made with; only a phrase moved from another record of
  // the vault (that record's accounts, not this one's) is refused.
  const bool alone = phrase_gives_address(*first, *phrase);
  if (!alone && moved_from_another_record(store, *first, *phrase, password) != nullptr) {
    return Error::message("The recovery phrase stored with the wallet \"" + first->name +
                          "\" does not give its address, so no account is derived from it.");
  }
  const std::string first_name = first->name;  // the append below may move the records
  std::string path = "m/44'/501'/" + std::to_string(next_solana_account(store)) + "'/0'";
  auto added = add_mnemonic_wallet_at_path(store, name, phrase->view(), password, path, "");
  if (added && !alone && note != nullptr) *note = derived_without_passphrase(first_name);
  return added;
}

Result<bytes::SecretBytes> read_secret_key(std::string_view secret_text) {
  std::string text = text::trim(secret_text);
  bytes::SecretBytes raw;
  if (!text.empty() && text.front() == '[') {
    auto arr = json_byte_array(text);
    if (!arr) {
      bytes::wipe(text);
      return Error::message("JSON secret key must be a byte array");
    }
    raw = std::move(*arr);
  } else if (!text.empty()) {
    auto dec = codec::base58_decode_secret(text);
    if (!dec) {
      bytes::wipe(text);
      return Error::message("invalid base58 secret key");
    }
    raw = std::move(*dec);
  }
  bytes::wipe(text);
  return secret_from_bytes(raw.span());
}

Result<WalletRecord> add_secret_wallet(WalletStore& store, std::string_view name, std::string_view secret_text,
                                       std::string_view password) {
  TARN_TRY(check_limit(store));
  auto secret = read_secret_key(secret_text);
  if (!secret) return secret.error();
  auto kp = keypair::Keypair::from_seed32(secret->span().first(keypair::Keypair::kSeedBytes));
  if (!kp) return kp.error();
  auto blob = vault::encrypt(secret->span(), password);
  if (!blob) return blob.error();

  WalletRecord r = fresh_record(name, kp->address(), "private_key");
  r.derivation_path.clear();
  r.secret = std::move(*blob);
  return append(store, std::move(r));
}

Result<WalletRecord> add_watch_wallet(WalletStore& store, std::string_view name, std::string_view address) {
  TARN_TRY(check_limit(store));
  std::string addr = text::trim(address);
  if (!format::looks_like_pubkey(addr)) return Error::invalid_address();
  return append(store, fresh_record(name, std::move(addr), "watch"));
}

Result<WalletRecord> add_hardware_wallet(WalletStore& store, std::string_view name, std::string_view address,
                                         std::string_view plugin, std::string_view device_id,
                                         std::string_view path) {
  TARN_TRY(check_limit(store));
  std::string addr = text::trim(address);
  if (!format::looks_like_pubkey(addr)) return Error::invalid_address();
  auto kind = wallet::WalletKeyType::parse(plugin);
  if (kind == wallet::WalletKeyType::Lattice) return Error::message("Lattice signing is not in this build");
  if (!kind || (*kind != wallet::WalletKeyType::Ledger && *kind != wallet::WalletKeyType::Trezor)) {
    return Error::message("Unknown hardware plugin");
  }
  std::string use_path = text::trim(path);
  if (use_path.empty()) {
    use_path = std::string(*kind == wallet::WalletKeyType::Ledger ? hd::kLedgerDefaultPath : default_path());
  }
  WalletRecord r = fresh_record(name, std::move(addr), std::string(kind->stored()));
  r.derivation_path = std::move(use_path);
  r.hw_plugin = std::string(kind->stored());
  r.hw_device_id = text::trim(device_id);
  return append(store, std::move(r));
}

namespace {

// The cores this process may run on: a process held to fewer cores than the
// machine has would only make its derivations wait for each other.
std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

constexpr std::size_t kMaxMeminfoBytes = 64 * 1024;

}  // namespace

Result<keypair::Keypair> open_wallet(const WalletRecord& record, std::string_view password) {
  if (!record.secret) return Error::message("this wallet has no secret on disk");
  auto kp = open_secret(*record.secret, password);
  if (kp && kp->address() != record.address) return address_mismatch();
  return kp;
}

std::optional<std::size_t> mem_available_kib(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  std::size_t at = 0;
  while (at < meminfo.size()) {
    std::size_t end = meminfo.find('\n', at);
    if (end == std::string_view::npos) end = meminfo.size();
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string_view rest = line.substr(kKey.size());
    std::size_t digits = rest.find_first_not_of(' ');
    if (digits == std::string_view::npos) return std::nullopt;
    rest = rest.substr(digits);
    std::size_t value = 0;
    std::size_t n = 0;
    for (; n < rest.size() && rest[n] >= '0' && rest[n] <= '9'; ++n) {
      if (value > (std::numeric_limits<std::size_t>::max() - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<std::size_t>(rest[n] - '0');
    }
    if (n == 0 || rest.substr(n) != " kB") return std::nullopt;
    return value;
  }
  return std::nullopt;
}

UnlockRoom unlock_room() {
  UnlockRoom room;
  room.cores = usable_cores();
  int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    auto text = read_fd::read_all(fd, kMaxMeminfoBytes, Error::message("/proc/meminfo is too long"));
    ::close(fd);
    if (text) room.available_kib = mem_available_kib(*text);
  }
  return room;
}

std::size_t derivations_at_once(const UnlockRoom& room, std::size_t software_wallets) {
  std::size_t n = std::min({room.cores, kUnlockMemoryBudgetKiB / vault::kArgon2MemKiB, software_wallets});
  // Half of what is available: the rest stays for the window and for what
  // else starts on the machine meanwhile.
  if (room.available_kib) n = std::min(n, *room.available_kib / 2 / vault::kArgon2MemKiB);
  return std::max<std::size_t>(1, n);
}

std::size_t unlock_thread_count(std::size_t software_wallets) {
  return derivations_at_once(unlock_room(), software_wallets);
}

Result<std::vector<UnlockedWallet>> unlock_store(const WalletStore& store, std::string_view password) {
  return unlock_store_in(store, password, unlock_room(), open_wallet);
}

namespace {

using Opened = std::vector<std::optional<Result<keypair::Keypair>>>;

// The first failure in store order, said as what it tells of its record. A
// sealed key that fails to authenticate looks the same whether the password
// is wrong or a bit of it flipped; another value the password opens tells
// them apart. Records before the failed one opened already; for the first,
// the next one (or its own phrase) is opened to see.
Error unlock_refusal(const std::vector<const WalletRecord*>& software, Opened& opened, std::size_t failed,
                     std::string_view password, const OpenWallet& open) {
  const WalletRecord& record = *software[failed];
  const Error error = opened[failed]->error();
  if (error.kind() != error::Kind::WrongPassword) {
    if (auto how = key_damage(error)) return damaged_wallet(record, *how);
    return error;
  }
  constexpr std::string_view kOpensAnother = "the password opens another wallet of this vault but not its key";
  if (failed > 0) return damaged_wallet(record, kOpensAnother);
  if (software.size() > 1) {
    auto& next = opened[1];
    if (!next || (!*next && vault::is_out_of_memory(next->error()))) next = open(*software[1], password);
    if (*next) return damaged_wallet(record, kOpensAnother);
    return error;
  }
  if (record.mnemonic && vault::decrypt(*record.mnemonic, password)) {
    return damaged_wallet(record, "the password opens its recovery phrase but not its key");
  }
  return error;
}

}  // namespace

Result<std::vector<UnlockedWallet>> unlock_store_in(const WalletStore& store, std::string_view password,
                                                   const UnlockRoom& room, const OpenWallet& open) {
  if (store.wallets.empty()) return Error::message("no wallets on disk");
  std::vector<const WalletRecord*> software;
  for (const auto& r : store.wallets) {
    if (r.is_software()) software.push_back(&r);
  }
  // Each secret has its own salt, so every derivation is independent. Workers
  // claim records in store order; after a failure nobody claims a later one,
  // and every earlier one has been claimed already, so the first failure in
  // store order is the one reported, as in a one-by-one unlock. A worker
  // whose derivation found no memory stops, so fewer run at once after it.
  Opened opened(software.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    while (!failed.load()) {
      std::size_t i = next.fetch_add(1);
      if (i >= software.size()) return;
      auto kp = open(*software[i], password);
      const bool short_of_memory = !kp && vault::is_out_of_memory(kp.error());
      if (!kp && !short_of_memory) failed.store(true);
      opened[i] = std::move(kp);
      if (short_of_memory) return;
    }
  };
  {
    std::vector<std::jthread> helpers;
    std::size_t threads = derivations_at_once(room, software.size());
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer helpers; this thread still does the rest
      }
    }
    work();
  }
  std::vector<UnlockedWallet> out;
  out.reserve(software.size());
  for (std::size_t i = 0; i < software.size(); ++i) {
    // Every worker has ended: what found no memory, or was left when all of
    // them stopped for it, is opened now with nothing beside it.
    if (!opened[i] || (!*opened[i] && vault::is_out_of_memory(opened[i]->error()))) {
      opened[i] = open(*software[i], password);
    }
    if (!*opened[i]) return unlock_refusal(software, opened, i, password, open);
    out.push_back(UnlockedWallet{*software[i], std::move(**opened[i])});
  }
  return out;
}

Result<bytes::SecretBytes> export_mnemonic(const WalletRecord& record, std::string_view password) {
  if (!record.mnemonic) return Error::message("this wallet has no seed phrase on disk");
  auto plain = vault::decrypt(*record.mnemonic, password);
  if (!plain) return plain.error();
  if (!text::valid_utf8(plain->view())) return corrupt_phrase();
  return std::move(*plain);
}

Result<bytes::SecretBytes> export_secret_base58(const WalletRecord& record, std::string_view password) {
  auto kind = record.key_kind();
  if (kind == wallet::WalletKeyType::Watch) return Error::message("watch-only accounts have no secret");
  if (kind == wallet::WalletKeyType::Ledger || kind == wallet::WalletKeyType::Trezor ||
      kind == wallet::WalletKeyType::Lattice) {
    return Error::message("hardware wallets keep the secret on the device");
  }
  if (!record.secret) return Error::message("this wallet has no secret on disk");
  auto kp = open_secret(*record.secret, password);
  if (!kp) return kp.error();
  std::string text = codec::base58_encode(kp->secret());
  bytes::SecretBytes out(std::string_view{text});
  bytes::wipe(text);
  return out;
}

Result<ExportedKeys> export_keys(const WalletRecord& record, std::string_view password) {
  auto secret = export_secret_base58(record, password);
  if (!secret) {
    if (auto how = key_damage(secret.error())) return damaged_wallet(record, *how);
    if (secret.error().kind() != error::Kind::WrongPassword) return std::move(secret).error();
  }
  std::optional<Result<bytes::SecretBytes>> phrase;
  if (record.mnemonic) phrase = export_mnemonic(record, password);
  if (!secret) {
    // The password is right when it opens the phrase sealed beside the key.
    if (phrase && *phrase) return damaged_wallet(record, "the password opens its recovery phrase but not its key");
    return std::move(secret).error();
  }
  ExportedKeys keys;
  keys.secret = std::move(*secret);
  if (!phrase) return keys;
  if (!*phrase) {
    keys.phrase_problem = phrase->error().kind() == error::Kind::WrongPassword
                              ? "The recovery phrase stored with this wallet is damaged: the password opens its key "
                                "but not its phrase."
                              : "The recovery phrase stored with this wallet cannot be read: " + phrase->error().text();
  } else {
    if (!phrase_gives_address(record, **phrase)) keys.phrase_note = std::string(kPhraseNotAlone);
    keys.phrase = std::move(**phrase);
  }
  return keys;
}

Result<ExportedKeys> export_keys(const WalletStore& store, const WalletRecord& record, std::string_view password) {
  auto keys = export_keys(record, password);
  if (!keys || keys->phrase_note.empty()) return keys;
  // Not shown, as no account is derived from it: the words would restore another wallet.
  if (const WalletRecord* from = moved_from_another_record(store, record, keys->phrase, password)) {
    keys->phrase.wipe();
    keys->phrase_note.clear();
    keys->phrase_problem = "The recovery phrase stored with this wallet does not give its address but that of the "
                           "wallet \"" + from->name + "\", so it is not shown.";
  }
  return keys;
}

std::string vault_failure_text(const Error& error) {
  if (vault::is_out_of_memory(error)) return std::string(kVaultOutOfMemory);
  return error.text();
}

Error damaged_wallet(const WalletRecord& record, std::string_view how) {
  std::string text = "The wallet \"";
  text.append(record.name).append("\" is damaged: ").append(how).append(". ").append(kRestoreAdvice);
  return Error::message(std::move(text));
}

bool is_damaged_wallet_text(std::string_view text) {
  return text.starts_with("The wallet \"") && text.ends_with(kRestoreAdvice);
}

const WalletRecord* find_wallet(const WalletStore& store, std::string_view id) {
  for (const auto& r : store.wallets) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

bool set_active_wallet(WalletStore& store, std::string_view id) {
  if (find_wallet(store, id) == nullptr) return false;
  store.active_id = std::string(id);
  return true;
}

bool rename_wallet(WalletStore& store, std::string_view id, std::string_view name) {
  std::string trimmed = text::trim(name);
  if (trimmed.empty()) return false;
  for (auto& r : store.wallets) {
    if (r.id == id) {
      r.name = std::move(trimmed);
      return true;
    }
  }
  return false;
}

Result<WalletRecord> remove_wallet(WalletStore& store, std::string_view id) {
  auto it = std::find_if(store.wallets.begin(), store.wallets.end(),
                         [&](const WalletRecord& r) { return r.id == id; });
  if (it == store.wallets.end()) return Error::message("Wallet not found");
  if (it->is_software()) return Error::message("Remove seed wallets from the vault, not here");
  WalletRecord removed = std::move(*it);
  store.wallets.erase(it);
  if (removed.id == store.active_id) store.active_id = store.wallets.empty() ? std::string() : store.wallets.front().id;
  return removed;
}

std::size_t software_wallet_count(const WalletStore& store) {
  return static_cast<std::size_t>(std::count_if(store.wallets.begin(), store.wallets.end(),
                                                [](const WalletRecord& r) { return r.is_software(); }));
}

}  // namespace tarn_core::store
