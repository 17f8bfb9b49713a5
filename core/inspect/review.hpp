#pragma once
// The review of a transaction somebody else built, before the wallet signs
// it: account and instruction lines, and findings under the vault's numbered
// rules. A review never fails; what cannot be read or resolved blocks.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/inspect/instructions/instructions.hpp"
#include "core/model/bytes.hpp"
#include "core/net/rpc_account.hpp"
#include "core/inspect/wire.hpp"

namespace tarn_core::txcheck {

inline constexpr std::uint8_t kInfo = 0;
inline constexpr std::uint8_t kAcknowledge = 1;
inline constexpr std::uint8_t kBlock = 2;

// A finding's words, with the keys and amounts it names kept as values: the
// text is made by whoever shows it, and a review nobody reads makes none.
struct FullKey {
  std::optional<tx::PublicKey> key;  // its Base58; nothing when absent
};
struct ShortKey {
  std::optional<tx::PublicKey> key;  // "Abcd…wxyz"; nothing when absent
};
struct SolAmount {
  std::uint64_t lamports = 0;  // written as SOL ("1", "0.5")
};

class FindingText {
 public:
  // One piece of the words where a finding is made. A text given as a
  // string is copied into the finding; words given as a `const char*` are a
  // string literal and stay a view.
  class Part {
   public:
    Part() = default;
    Part(const char* words) : kind_(Kind::Words), words_{words, std::char_traits<char>::length(words)} {}  // NOLINT
    Part(const std::string& text) : kind_(Kind::Copied), words_{text.data(), text.size()} {}             // NOLINT
    Part(const FullKey& k) : kind_(k.key ? Kind::Full : Kind::Nothing) {                                   // NOLINT
      if (k.key) key_ = k.key->bytes();
    }
    Part(const ShortKey& k) : kind_(k.key ? Kind::Short : Kind::Nothing) {  // NOLINT
      if (k.key) key_ = k.key->bytes();
    }
    Part(SolAmount amount) : kind_(Kind::Sol), lamports_(amount.lamports) {}  // NOLINT

   private:
    friend class FindingText;
    enum class Kind : std::uint8_t { Nothing, Words, Copied, Full, Short, Sol };
    struct Span {
      const char* data;
      std::size_t size;
    };
    Kind kind_;
    // Plain bytes only, so a finding is copied and moved as memory.
    union {
      Span words_;              // Words; Copied until it is copied, then its place in the finding's own text
      bytes::Pubkey key_;       // Full, Short
      std::uint64_t lamports_;  // Sol
    };
  };
  // No finding has more parts than this.
  static constexpr std::size_t kMostParts = 7;

  FindingText() = default;
  FindingText(const char* words) : FindingText({Part(words)}) {}  // NOLINT
  FindingText(std::string text);                                  // NOLINT
  // Throws std::length_error for more than kMostParts parts.
  FindingText(std::initializer_list<Part> parts);

  std::string str() const;

 private:
  std::array<Part, kMostParts> parts_;
  std::uint8_t count_ = 0;
  std::string copied_;  // the texts of the Copied parts, one after the other
};

struct Finding {
  Finding() = default;
  Finding(FindingText&& words, std::string rule, std::uint8_t level)
      : words(std::move(words)), rule(std::move(rule)), level(level) {}
  // Built where it is kept: a finding is a few hundred bytes.
  Finding(std::initializer_list<FindingText::Part> parts, const char* rule, std::uint8_t level)
      : words(parts), rule(rule), level(level) {}

  std::string text() const { return words.str(); }

  FindingText words;
  std::string rule;  // "R1" … "R18", "SIGNER", "FEE", "SIGNERS", "PENDING"
  std::uint8_t level = kInfo;

  bool operator==(const Finding& other) const {
    return rule == other.rule && level == other.level && text() == other.text();
  }
};

// The lines a review shows: one per instruction, one per account.
struct ReviewLines {
  std::vector<std::string> summary;
  std::vector<std::string> accounts;
};

struct Review {
  Review() = default;
  // A copy parses its own message again: the parse's views point into the
  // message they were read from. A move keeps them, with the message.
  Review(const Review& other);
  Review& operator=(const Review& other);
  Review(Review&&) = default;
  Review& operator=(Review&&) = default;

  std::vector<Finding> findings;
  // What the lines are made from: the resolved message, or, when its lookup
  // tables could not be read, the parsed message alone.
  ResolvedMessage message;
  bool resolved = false;
  std::string version;  // "legacy", "v0", empty when unreadable
  std::size_t lookup_accounts = 0;
  // The one parse of the resolved message's instructions, which the rules
  // read and the lines show.
  std::vector<instructions::Typed> typed;

  bool blocked() const;
  bool needs_ack() const;
  std::optional<Finding> first_block() const;

  // The lines, made on each call (each key's text once per call).
  ReviewLines lines() const;
  // How many lines lines() makes, without making them.
  std::size_t line_count() const;
  // Shows no lines from now on; the findings stay.
  void drop_lines();
};

struct ReviewContext {
  std::optional<tx::PublicKey> wallet;  // absent: no account is the wallet
  std::vector<tx::PublicKey> contact_addresses;
  double max_sol_per_tx = 0;  // 0 or less: no cap
  std::uint64_t warn_fee_lamports = 0;
  std::uint64_t max_fee_lamports = 0;  // 0, or 50,000,000 and more, stand for 50,000,000
  bool show_pending = false;           // also turns on the durable-nonce rule R13
  bool block_infinite_approve = false;
  // Whether the wallet has paid an address before; token sends from the
  // wallet to an address it never paid (nor a contact) need acknowledging.
  // Unset: only contacts and the wallet's own accounts count as paid.
  std::function<bool(const tx::PublicKey&)> known_payee;
};

Review review_wire(std::span<const std::uint8_t> wire, const ReviewContext& ctx, const rpc::AccountFetch& fetch);
// One review per transaction; one blocked transaction blocks the others (R10).
std::vector<Review> review_batch(const std::vector<bytes::Bytes>& wires, const ReviewContext& ctx,
                                 const rpc::AccountFetch& fetch);
std::vector<Finding> evaluate(const ResolvedMessage& message, const ReviewContext& ctx,
                              const rpc::AccountFetch& fetch);
// The same over the message's instructions already parsed, one typed value
// each and in order, for a caller that judges them itself too.
std::vector<Finding> evaluate(const ResolvedMessage& message, const std::vector<instructions::Typed>& typed,
                              const ReviewContext& ctx, const rpc::AccountFetch& fetch);

// A program the review reads, or the swap aggregator's own.
bool known_program(const tx::PublicKey& program_id);
// One of the swap service's routers (programs::kSwapRouters).
bool swap_router(const tx::PublicKey& program_id);
// The first contact whose first and last four characters match the address's.
std::optional<std::string> lookalike_of(std::string_view address, const std::vector<std::string>& contacts);
std::string account_line(std::size_t index, const ResolvedAccount& account);

}  // namespace tarn_core::txcheck
