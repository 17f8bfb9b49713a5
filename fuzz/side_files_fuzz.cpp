// The small files the programs keep beside the vault, which may be edited by
// hand or left damaged: settings.json, contacts.json, the nonce book, the
// sent ledger, an IDL cache entry and the agent lock's holder. The same bytes
// are each file in turn. Reading never fails or crashes; what was read is
// written in a form that reads back to the same record; a payment recorded in
// the ledger loses none of what it held.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/agents/lock.hpp"
#include "core/inspect/anchor_idl.hpp"
#include "core/inspect/policy.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/text.hpp"
#include "core/store/contacts.hpp"
#include "core/store/paths.hpp"
#include "core/store/settings.hpp"
#include "core/store/side.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

constexpr const char* kAddr = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

// A folder in memory where there is one: every input writes its files
// durably, and an fsync on disk would bound the run to a few inputs a second.
fs::path scratch_parent() {
  const fs::path memory = "/dev/shm";
  if (::access(memory.c_str(), W_OK | X_OK) == 0) return memory;
  return fs::temp_directory_path();
}

// One scratch folder per fuzzing process; it is also HOME and the
// configuration folder of the readers that find their files by name.
const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (scratch_parent() / "tarn-side-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    ::setenv("HOME", tmpl.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    return fs::path(tmpl);
  }();
  return dir;
}

void remove_scratch() {
  std::error_code ec;
  fs::remove_all(scratch(), ec);
}

void put(const fs::path& p, const std::uint8_t* data, std::size_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void check_settings_and_contacts(const std::uint8_t* data, std::size_t size) {
  const fs::path input = scratch() / "input.json";
  const fs::path again = scratch() / "again.json";
  put(input, data, size);

  store::Settings settings = store::load_settings(input);
  fs::remove(again);
  if (!store::save_settings(again, settings)) std::abort();
  if (!(store::load_settings(again) == settings)) __builtin_trap();

  auto contacts = store::load_contacts(input);
  fs::remove(again);
  if (!store::save_contacts(again, contacts)) std::abort();
  if (store::load_contacts(again) != contacts) __builtin_trap();
}

void check_nonce_book(const std::uint8_t* data, std::size_t size) {
  const fs::path path = store::config_dir() / "nonces.json";
  put(path, data, size);
  const store::NonceBook book = store::load_nonces();
  fs::remove(path);
  if (!store::save_nonces(book)) std::abort();
  if (!(store::load_nonces() == book)) __builtin_trap();
}

// The ledger after one payment to kAddr: the entries it held and the new one
// last (the oldest go beyond the bound); a ledger that does not read starts
// afresh, and a file of another shape is left as it was.
void check_sent_ledger(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path path = store::sent_ledger_path();
  std::error_code ec;
  fs::remove(store::contacts_path(), ec);
  fs::remove(store::desk_contacts_path(), ec);
  put(path, data, size);

  std::optional<json> before;
  if (text::valid_utf8(bytes)) {
    if (auto doc = jsonio::parse(bytes, jsonio::Duplicates::LastWins)) before = std::move(*doc);
  }
  // With no contacts, only the ledger can vouch: as the store reads it.
  const auto addresses = store::sent_ledger_addresses();
  const bool listed = std::find(addresses.begin(), addresses.end(), kAddr) != addresses.end();
  if (policy::known_payee(kAddr) != listed) __builtin_trap();

  std::vector<store::Contact> book;
  (void)store::remember_sent(book, kAddr, "1.5", "SOL", {});
  std::ifstream in(path, std::ios::binary);
  const std::string after_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto after = jsonio::parse(after_text, jsonio::Duplicates::LastWins);
  if (!after) __builtin_trap();

  json want = before.value_or(json{{"sent", json::array()}});
  if (want.is_object()) {
    if (auto sent = want.find("sent"); sent != want.end() && sent->is_array()) {
      const json* now = jsonio::member(*after, "sent");
      if (now == nullptr || !now->is_array() || now->empty()) __builtin_trap();
      const json& added = now->back();
      if (!added.is_object() || added.value("address", "") != kAddr || added.value("amount", "") != "1.5" ||
          added.value("mint", "") != "SOL") {
        __builtin_trap();
      }
      sent->push_back(added);
      while (sent->size() > store::kMaxSentEntries) sent->erase(sent->begin());
      // The store reads the payment back as the ledger's newest.
      const auto now_listed = store::sent_ledger_addresses();
      if (now_listed.empty() || now_listed.back() != kAddr) __builtin_trap();
    }
  }
  if (*after != want) __builtin_trap();
  if (!policy::known_payee(kAddr)) __builtin_trap();
}

std::uint64_t pinned_clock() { return 1'700'000'000; }

// A cache entry that reads is written again the same; any entry can be
// looked up without a fetch.
void check_idl_cache(const std::uint8_t* data, std::size_t size) {
  const fs::path dir = scratch() / "idl";
  put(dir / (std::string(kAddr) + ".json"), data, size);
  anchor_idl::Registry registry{dir, {}, &pinned_clock};
  auto entry = registry.read_cache(kAddr);
  anchor_idl::FetchBudget none{};
  (void)registry.lookup(kAddr, none, {});
  if (!entry) return;
  registry.write_cache(kAddr, entry->idl.get());
  auto again = registry.read_cache(kAddr);
  if (!again || (again->idl == nullptr) != (entry->idl == nullptr)) __builtin_trap();
  if (entry->idl && *again->idl != *entry->idl) __builtin_trap();
}

// Whatever a lock file left behind long ago holds, the lock is taken at once
// and released without a trace.
void check_lock_holder(const std::uint8_t* data, std::size_t size) {
  const fs::path path = agents::lock_path();
  put(path, data, size);
  const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), old, 0) != 0) std::abort();
  {
    auto held = agents::lock();
    if (!held) __builtin_trap();
  }
  if (fs::exists(path)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Registered once the folder's name exists, so it runs before the name is destroyed.
  (void)scratch();
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_settings_and_contacts(data, size);
  check_nonce_book(data, size);
  check_sent_ledger(data, size);
  check_idl_cache(data, size);
  check_lock_holder(data, size);
  return 0;
}
