// The registry of found IDLs, its disk cache, the compiled-in table and the
// fetch budget of one review.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/inspect/anchor_idl.hpp"
#include "core/inspect/anchor_idl_decode.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/paths.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::embedded {
// The arrays run in parallel: index i picks one file's bytes, length and name, and
// anchor_idls_count bounds all three.
extern const std::size_t anchor_idls_count;
extern const unsigned char* const anchor_idls_data[];
extern const std::size_t anchor_idls_sizes[];
extern const char* const anchor_idls_names[];
}  // namespace tarn_core::embedded

namespace tarn_core::anchor_idl {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Joins a program id to the name of its embedded file. The file text must equal an entry of
// anchor_idls_names exactly, or bundled finds nothing for that program.
struct BundledRow {
  std::string_view program_id;
  std::string_view file;
};

// The programs whose published IDLs are compiled in (idl/).
constexpr BundledRow kBundled[] = {
    {tx::kJupiterV6Program, "jupiter.json"},
    {"CAMMCzo5YL8w4VFF8KVHrK22GGUsp5VTaW7grrKgrWqK", "amm_v3.json"},
    {"CPMMoo8L3F4NbTegBCKVNunggL7H1ZpdTHKxQB5qKP1C", "raydium_cp_swap.json"},
    {"LBUZKhRxPF3XUpBCjp4YzTKgLccjZhTSDM9YuVaPwxo", "lb_clmm.json"},
    {"dRiftyHA39MWEi3m9aunc5MzRF1JYuBsbn6VPcn33UH", "drift.json"},
    {"MarBmsSgKXdrN1egZf5sqe1TMai9K1rChYNDJgjq7aD", "marinade_finance.json"},
    {"TSWAPaqyCSx2KABk68Shruf4rp7CxcNi8hAsbdwmHbN", "tensorswap.json"},
    {"M2mx93ekt1fmXSVkTrUL9xVFHkmME8HTUi5Cyc5aF7K", "m2.json"},
    {"SQDS4ep65T869zMMBKyuUq6aD6EgTu8psMjkvj52pCf", "squads_multisig_program.json"},
    {"6EF8rrecthR5Dkzon8Nwu78hRvfCKubJ14M5uBEwF6P", "pump.json"},
};

// Searches the embedded names in order and returns a view straight onto the compiled-in bytes.
// Nothing is copied, and the length comes from the sizes table, so the data needs no terminating
// zero.
std::optional<std::string_view> embedded_file(std::string_view name) {
  for (std::size_t i = 0; i < embedded::anchor_idls_count; ++i) {
    if (name == embedded::anchor_idls_names[i]) {
      return std::string_view(reinterpret_cast<const char*>(embedded::anchor_idls_data[i]),
                              embedded::anchor_idls_sizes[i]);
    }
  }
  return std::nullopt;
}

// Program ids name cache files, so only real keys (Base58, 32 bytes) get one.
std::optional<fs::path> cache_file(const std::optional<fs::path>& dir, const std::string& program_id,
                                   const char* ext) {
  // The id must decode as a key before it is joined to the directory. Base58 has no slash or dot,
  // so an accepted id cannot climb out of the cache folder.
  if (!dir || !tx::decode_pubkey(program_id)) return std::nullopt;
  return *dir / (program_id + ext);
}

// The result is shared and const, so a caller can keep its pointer while the registry's own entry
// changes.
std::shared_ptr<const SourcedIdl> sourced(Idl idl, std::string_view source) {
  return std::make_shared<const SourcedIdl>(SourcedIdl{std::move(idl), std::string(source)});
}

}  // namespace

std::vector<std::string> bundled_program_ids() {
  std::vector<std::string> out;
  for (const auto& row : kBundled) out.emplace_back(row.program_id);
  return out;
}

FetchBudget FetchBudget::confirm_default() {
  return confirm_default(std::chrono::steady_clock::now());
}

// The deadline is fixed once from the given start. Fetches share that one window and none of them
// extends it.
FetchBudget FetchBudget::confirm_default(std::chrono::steady_clock::time_point start) {
  return FetchBudget{kDefaultFetches, start + kDefaultWindow};
}

Result<std::optional<rpc::Account>> FetchBudget::fetch(const tx::PublicKey& address,
                                                       const rpc::AccountFetch& get) {
  // A refusal costs nothing: the count, the deadline and an empty callback are tested before
  // anything is spent.
  if (remaining == 0 || std::chrono::steady_clock::now() >= deadline || !get) {
    return Error::message("IDL fetch budget used up");
  }
  // Charged before the call, so a failed fetch counts too. With remaining at 1, one attempt brings
  // it to 0 and the next is refused, whatever the first one returned.
  --remaining;
  auto got = get(address);
  // An error means that nothing was learned, while a success holding an empty optional means the
  // account does not exist. lookup relies on the difference, since only the second is written to
  // the cache.
  if (!got) return Error::message(got.error().text());
  return std::move(got).value();
}

// Has three outcomes: no value means the chain must be asked, an entry with a null idl is a
// remembered absence, and an entry with a document is a usable hit. Unreadable, oversized or
// malformed files all count as no value.
std::optional<CacheEntry> Registry::read_cache(const std::string& program_id) const {
  auto path = cache_file(cache_dir, program_id, ".json");
  if (!path) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(*path, ec);
  if (ec || size > kMaxCacheFile) return std::nullopt;
  auto text = store::read_file_if_exists(*path, kMaxCacheFile);
  if (!text || !text->has_value()) return std::nullopt;
  auto doc = detail::parse_json_bounded(**text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto fetched = doc->find("fetched");
  if (fetched == doc->end()) return std::nullopt;
  std::uint64_t at = 0;
  // The stamp may be held as an unsigned or a signed integer. Negative numbers, fractions and
  // other types discard the entry.
  if (fetched->is_number_unsigned()) {
    at = fetched->get<std::uint64_t>();
  } else if (fetched->is_number_integer() && fetched->get<std::int64_t>() >= 0) {
    at = static_cast<std::uint64_t>(fetched->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  std::uint64_t t = clock();
  // The guard keeps the unsigned subtraction from wrapping: with t at 100 and a stamp of 150 the
  // age is 0, not a huge number.
  std::uint64_t age = t > at ? t - at : 0;
  auto idl = doc->find("idl");
  if (idl == doc->end() || idl->is_null()) {
    // Absences expire on their own limit. An age equal to the limit still counts as fresh, here
    // and for found IDLs below.
    if (age > kNegativeTtl) return std::nullopt;
    return CacheEntry{nullptr};
  }
  if (age > kPositiveTtl) return std::nullopt;
  return CacheEntry{std::make_shared<const json>(std::move(*idl))};
}

// A null idl is stored as JSON null, which read_cache turns back into a remembered absence.
// Failing to write is not reported; the next process simply asks the chain again.
void Registry::write_cache(const std::string& program_id, const json* idl) const {
  auto path = cache_file(cache_dir, program_id, ".json");
  if (!path) return;
  if (!store::create_private_dirs(*cache_dir)) return;

  json doc = json::object();
  doc["v"] = 1;
  doc["program"] = program_id;
  doc["fetched"] = clock();
  doc["idl"] = idl != nullptr ? *idl : json(nullptr);
  (void)store::write_private(*path, jsonio::compact(doc));
}

// Parses the embedded text on each call and keeps nothing itself; remembering the result is left
// to lookup. Null covers an unlisted program, a missing file and a document that does not parse.
std::shared_ptr<const SourcedIdl> Registry::bundled(const std::string& program_id) const {
  for (const auto& row : kBundled) {
    if (row.program_id != program_id) continue;
    auto text = embedded_file(row.file);
    if (!text) return nullptr;
    auto doc = jsonio::parse(*text, jsonio::Duplicates::LastWins);
    if (!doc) return nullptr;
    auto idl = parse_idl(*doc);
    if (!idl) return nullptr;
    return sourced(std::move(idl).value(), kSourceBundled);
  }
  return nullptr;
}

std::shared_ptr<const SourcedIdl> Registry::lookup(const std::string& program_id, FetchBudget& budget,
                                                   const rpc::AccountFetch& get) {
  // A stored null is a hit as well, so a program known to have no IDL costs no further cache read
  // or fetch.
  if (auto it = loaded.find(program_id); it != loaded.end()) return it->second;
  if (!tx::decode_pubkey(program_id)) {
    loaded[program_id] = nullptr;
    return nullptr;
  }
  // The compiled-in fallback: recorded for good, or used only this once so
  // that a later lookup asks the cache and the chain again.
  auto remembered = [&]() {
    auto found = bundled(program_id);
    loaded[program_id] = found;
    return found;
  };
  auto passing = [&]() { return bundled(program_id); };
  // A document that parse_idl rejects would be rejected again, so the compiled-in copy is recorded
  // for good instead of being used only once.
  auto from_json = [&](const json& doc) -> std::shared_ptr<const SourcedIdl> {
    auto idl = parse_idl(doc);
    if (!idl) return remembered();
    auto found = sourced(std::move(idl).value(), kSourceOnChain);
    loaded[program_id] = found;
    return found;
  };

  // The disk cache comes before the budget, so a fresh entry is served even when no fetches
  // remain.
  if (auto cached = read_cache(program_id)) {
    if (!cached->idl) return remembered();
    return from_json(*cached->idl);
  }

  auto address = idl_address(program_id);
  if (!address) return passing();
  auto key = tx::PublicKey::parse(*address);
  if (!key) return passing();
  auto account = budget.fetch(*key, get);
  if (!account) return passing();
  // The node answered that there is no such account. That is a firm result, so it goes to disk and
  // to memory, unlike the failures above.
  if (!account->has_value()) {
    write_cache(program_id, nullptr);
    return remembered();
  }
  const rpc::Account& acct = **account;
  if (acct.owner != program_id) return passing();  // not owned by the program: a failed fetch
  auto doc = parse_idl_account(acct.data);
  if (!doc) return passing();
  // Stored before parse_idl has seen it, so a document that from_json then rejects is not fetched
  // again until the entry expires.
  write_cache(program_id, &*doc);
  return from_json(*doc);
}

GlobalRegistry& global() {
  // Function-local statics are initialised once, also when threads race here.
  static GlobalRegistry REG{{}, Registry{default_cache_dir(), {}, &now}};
  return REG;
}

}  // namespace tarn_core::anchor_idl
