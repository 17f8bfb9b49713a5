#pragma once
// Borsh argument decoding through an Anchor IDL, and the display lines that
// describe a transaction's non-native instructions. Every text made here is
// bounded and safe to show; none of it feeds the vault's checks.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/inspect/anchor_idl.hpp"
#include "core/model/bytes.hpp"
#include "core/model/text.hpp"
#include "core/net/rpc_account.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::rpc {
class Rpc;
}

namespace tarn_core::anchor_idl {

inline constexpr int kMaxDepth = 12;
inline constexpr std::size_t kMaxSteps = 20'000;
inline constexpr std::size_t kShownItems = 32;
inline constexpr std::size_t kShownStringChars = 64;
inline constexpr std::size_t kShownBytes = 32;
inline constexpr std::size_t kMaxArgChars = 160;
inline constexpr std::size_t kMaxProgramsPerTx = 8;

inline constexpr std::string_view kEndsEarly = "argument data ends early";

// A decoded value's text, or the reason it could not be decoded.
struct Decoding {
  bool ok = false;
  std::string text;  // the value, or the error text

  static Decoding value(std::string t) { return {true, std::move(t)}; }
  static Decoding error(std::string t) { return {false, std::move(t)}; }
};

// Cursor over one instruction's data, counting value decodings.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, std::size_t pos);

  std::size_t pos() const { return in_.pos(); }
  std::size_t remaining() const { return in_.remaining(); }
  std::optional<std::span<const std::uint8_t>> take(std::size_t n) { return in_.bytes(n); }
  std::optional<std::uint32_t> u32() { return in_.u32_le(); }

  std::size_t steps = 0;

 private:
  bytes::ByteReader in_;
};

struct Decoded {
  std::string program;
  tx::PublicKey program_id;
  std::string instruction;
  std::vector<std::pair<std::string, std::string>> args;
  std::vector<std::pair<std::string, tx::PublicKey>> accounts;  // the IDL's name of each, and the key
  std::vector<std::string> notes;
  std::string source;

  std::vector<std::string> lines(std::size_t number) const;
};

Decoding value(const Idl& idl, const nlohmann::json& type, Reader& r, int depth);
Decoding items(const Idl& idl, const nlohmann::json& elem, std::uint64_t count, Reader& r, int depth);
Decoding fields(const Idl& idl, const nlohmann::json& list, Reader& r, int depth);
Decoding typedef_(const Idl& idl, const nlohmann::json& def, Reader& r, int depth);

std::string quote(std::string_view text);
std::string hex(std::span<const std::uint8_t> data);

std::optional<Decoded> decode_with(const Idl& idl, const tx::Instruction& ix, std::string_view source);

// Describes already-resolved instructions, numbered from 1 in the order given.
std::vector<std::string> describe_instructions(const std::vector<tx::Instruction>& ixs, Registry& reg,
                                               FetchBudget& budget, const rpc::AccountFetch& get);
// The lines of a whole wire transaction. Its lookup tables are read through
// the same budget as the IDL accounts; a transaction that cannot be split,
// parsed or resolved gives no lines at all.
std::vector<std::string> describe_wire(std::span<const std::uint8_t> wire, Registry& reg, FetchBudget& budget,
                                       const rpc::AccountFetch& get);
std::vector<std::string> describe_wire(std::span<const std::uint8_t> wire, Registry& reg, FetchBudget& budget,
                                       const rpc::Rpc& client);

namespace detail {
using text::append_utf8;
using text::code_points;
// Parses JSON from the chain or the cache, refusing absurd nesting.
Result<nlohmann::json> parse_json_bounded(std::string_view text);
}  // namespace detail

}  // namespace tarn_core::anchor_idl
