#pragma once
// Anchor interface descriptions (IDLs): parsing both JSON formats, the
// compiled-in table, the per-program disk cache, on-chain IDL accounts read
// within one review's fetch budget, and the process-wide registry of results.
// The descriptions only name things for the user; nothing here feeds a check.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc_account.hpp"

namespace tarn_core::anchor_idl {

struct IdlAccountItem {
  std::string name;  // group names in front, joined by "."
};

struct IdlArg {
  std::string name;
  std::shared_ptr<const nlohmann::json> type;  // JSON null when the argument has none
};

struct IdlInstruction {
  std::string name;
  bytes::Bytes discriminator;
  std::vector<IdlAccountItem> accounts;
  std::optional<std::vector<IdlArg>> args;  // absent when the JSON lists no "args"
};

struct Idl {
  std::string name;
  std::vector<IdlInstruction> instructions;
  // JSON object: type name -> the type's definition (its "type" value).
  std::shared_ptr<const nlohmann::json> types;

  std::string display_name() const;
};

inline constexpr std::string_view kSourceBundled = "bundled";
inline constexpr std::string_view kSourceOnChain = "on-chain";

// An IDL with the label of where it came from.
struct SourcedIdl {
  Idl idl;
  std::string source;
};

Result<Idl> parse_idl(const nlohmann::json& doc);

std::string sanitize_name(std::string_view text);
std::string snake_case(std::string_view name);
std::array<std::uint8_t, 8> sighash(std::string_view ns, std::string_view name);
void flatten_accounts(const nlohmann::json& list, const std::string& prefix,
                      std::vector<IdlAccountItem>& out, int depth);

// The Base58 address of the program's on-chain IDL account; the error
// carries the key error's text.
Result<std::string> idl_address(const std::string& program_id);

inline constexpr std::size_t kMaxCompressedIdl = 2u << 20;
inline constexpr std::size_t kMaxInflatedIdl = 4u << 20;
Result<nlohmann::json> parse_idl_account(std::span<const std::uint8_t> data);

bool is_native(std::string_view program_id);

std::optional<std::filesystem::path> default_cache_dir();
std::uint64_t now();

// One review's allowance of on-chain reads.
struct FetchBudget {
  static constexpr std::uint32_t kDefaultFetches = 12;
  static constexpr std::chrono::seconds kDefaultWindow{8};

  std::uint32_t remaining = 0;
  std::chrono::steady_clock::time_point deadline{};

  static FetchBudget confirm_default();
  // A default budget as if made at `start`.
  static FetchBudget confirm_default(std::chrono::steady_clock::time_point start);

  // Reads one account if the budget allows; the unit is spent even when the read fails.
  Result<std::optional<rpc::Account>> fetch(const tx::PublicKey& address,
                                            const rpc::AccountFetch& get);
};

// A fresh cache entry: `idl` null for a negative one (the program has no IDL).
struct CacheEntry {
  std::shared_ptr<const nlohmann::json> idl;
};

struct Registry {
  static constexpr std::uint64_t kNegativeTtl = 86'400;
  static constexpr std::uint64_t kPositiveTtl = 604'800;
  static constexpr std::uintmax_t kMaxCacheFile = 8u << 20;

  std::optional<std::filesystem::path> cache_dir;
  // program id -> the final result for this process; null means "nothing usable".
  std::map<std::string, std::shared_ptr<const SourcedIdl>> loaded;
  // Unix seconds; tests pin it.
  std::uint64_t (*clock)() = &now;

  std::optional<CacheEntry> read_cache(const std::string& program_id) const;
  // idl null writes a negative entry. Failures are silent.
  void write_cache(const std::string& program_id, const nlohmann::json* idl) const;
  std::shared_ptr<const SourcedIdl> bundled(const std::string& program_id) const;
  std::shared_ptr<const SourcedIdl> lookup(const std::string& program_id, FetchBudget& budget,
                                           const rpc::AccountFetch& get);
};

// The process-wide registry. Hold `mutex` for the whole description of a request.
struct GlobalRegistry {
  std::mutex mutex;
  Registry registry;
};
GlobalRegistry& global();

// The compiled-in table: program ids in table order.
std::vector<std::string> bundled_program_ids();

}  // namespace tarn_core::anchor_idl
