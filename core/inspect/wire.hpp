#pragma once
// Reading transactions that somebody else built: splitting wire bytes,
// parsing legacy and version-0 messages without trusting any length, reading
// address-lookup-table accounts and resolving a message's full account list.
// Failures are short English texts: they end up inside review findings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc_account.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

// A core Result whose failure is a Message error, read as its text: the
// parser's texts end up inside findings and are compared as texts.
template <class T>
class [[nodiscard]] Outcome : public Result<T> {
 public:
  Outcome(T value) : Result<T>(std::move(value)) {}
  static Outcome fail(std::string text) { return Outcome(Error::message(std::move(text))); }

  const std::string& error() const { return Result<T>::error().detail(); }

 private:
  explicit Outcome(Error error) : Result<T>(std::move(error)) {}
};

// The failure text of an Outcome, to propagate it as another Outcome type.
struct Failure {
  std::string text;
  template <class T>
  operator Outcome<T>() const {
    return Outcome<T>::fail(text);
  }
};
inline Failure fail(std::string text) { return Failure{std::move(text)}; }

inline constexpr std::string_view kLookupTableProgram = "AddressLookupTab1e1111111111111111111111111";

struct CompiledIx {
  std::uint8_t program_index = 0;  // into the static keys
  bytes::Bytes accounts;           // into static keys, then loaded accounts
  bytes::Bytes data;
};

struct LookupRef {
  tx::PublicKey table;
  bytes::Bytes writable;
  bytes::Bytes readonly;
};

struct ParsedMessage {
  std::vector<tx::PublicKey> account_keys;
  std::string recent_blockhash;
  std::vector<CompiledIx> instructions;
  std::vector<LookupRef> lookups;  // always empty for a legacy message
  std::optional<std::uint8_t> version;
  std::uint8_t num_required_signatures = 0;
  std::uint8_t num_readonly_signed = 0;
  std::uint8_t num_readonly_unsigned = 0;

  std::size_t loaded_count() const;
};

struct WireParts {
  std::uint16_t signature_count = 0;
  std::span<const std::uint8_t> message;  // a view into the input
};

struct AltTable {
  tx::PublicKey key;
  std::vector<tx::PublicKey> addresses;
  std::optional<tx::PublicKey> authority;
  std::uint64_t deactivation_slot = 0;
  std::uint64_t last_extended_slot = 0;
};

struct AccountSource {
  tx::PublicKey table;
  std::uint8_t index = 0;
};

struct ResolvedAccount {
  tx::PublicKey key;
  bool signer = false;
  bool writable = false;
  std::optional<AccountSource> source;  // absent for a static key
};

struct ResolvedMessage {
  ParsedMessage message;
  // Static keys in order, then writable loaded accounts, then readonly ones.
  std::vector<ResolvedAccount> accounts;
  std::vector<tx::Instruction> instructions;

  const tx::PublicKey& fee_payer() const { return accounts.front().key; }
  std::size_t from_lookup_count() const;
};

Outcome<WireParts> split_wire(std::span<const std::uint8_t> wire);
Outcome<ParsedMessage> parse_message(std::span<const std::uint8_t> message);
Outcome<AltTable> parse_alt_account(const tx::PublicKey& table, std::string_view owner,
                                    std::span<const std::uint8_t> data);
// Fetches each distinct lookup table once, in message order.
Outcome<ResolvedMessage> resolve(const ParsedMessage& message, const rpc::AccountFetch& fetch);
// The same, keeping the message without a copy; a message that does not
// resolve is left as it was.
Outcome<ResolvedMessage> resolve(ParsedMessage&& message, const rpc::AccountFetch& fetch);
// The static keys in order, signer and writable as the header makes them.
std::vector<ResolvedAccount> static_accounts(const ParsedMessage& message);
// The message's instructions over its account list (static keys, then loaded accounts).
Outcome<std::vector<tx::Instruction>> instructions_over(const ParsedMessage& message,
                                                        const std::vector<ResolvedAccount>& accounts);
// Whether bytes offered as a plain message are really a message or a transaction.
bool message_payload_is_transaction(std::span<const std::uint8_t> payload);

// Cursor readers of the parser; `what` names the part in the failure text.
Outcome<std::span<const std::uint8_t>> take(bytes::ByteReader& reader, std::size_t n, std::string_view what);
Outcome<std::uint16_t> cu16(bytes::ByteReader& reader);
Outcome<tx::PublicKey> key_at(bytes::ByteReader& reader, std::string_view what);

// The shortened address used in texts ("Abcd…wxyz").
std::string short_address(std::string_view text);

}  // namespace tarn_core::txcheck
