// Reviewing wire transactions and batches: reading them, the account and
// summary lines, and the findings, with anything unreadable turned into a
// blocking finding rather than an error.
#include "core/inspect/review.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/inspect/decode.hpp"
#include "core/inspect/key_texts.hpp"
#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"

namespace tarn_core::txcheck {

namespace {

// Keeps one parse per instruction in the same order, so that typed[i] belongs to instructions[i].
// A parse may hold views into its instruction's data, as a memo's text does, so the instructions
// must outlive it.
std::vector<instructions::Typed> parse_all(const std::vector<tx::Instruction>& instructions) {
  std::vector<instructions::Typed> typed;
  typed.reserve(instructions.size());
  for (const auto& ix : instructions) typed.push_back(instructions::parse(ix));
  return typed;
}

// "#{i} {key} [": built by appending, which reads plainer than a chain of
// "+" on a number and keeps GCC 12's false overflow warning away.
std::string numbered(std::size_t index, std::string_view key) {
  std::string line;
  line.reserve(128);  // with a lookup table's part, the longest line is about 110 bytes
  line += '#';
  line += std::to_string(index);
  line += ' ';
  line += key;
  line += " [";
  return line;
}

Review unreadable(const std::string& why) {
  Review r;
  r.findings.push_back({"TARN can't read this transaction: " + decode::one_line(why) + ".", "R15", kBlock});
  return r;
}

}  // namespace

// The whole text is one copied part at offset 0, so the packed value is just its length. The
// length is read from copied_, as the argument has been moved from by then.
FindingText::FindingText(std::string text) : count_(1), copied_(std::move(text)) {
  parts_[0].kind_ = Part::Kind::Copied;
  parts_[0].words_ = {nullptr, copied_.size()};
}

// Words parts keep the caller's pointer, so their text must outlive the finding; Copied parts are
// gathered into copied_. Too many parts throw before any is stored.
FindingText::FindingText(std::initializer_list<Part> parts) {
  if (parts.size() > kMostParts) throw std::length_error("a finding of more than seven parts");
  for (const Part& given : parts) {
    Part& part = parts_[count_++];
    part = given;
    if (part.kind_ == Part::Kind::Copied) {
      // Kept as an offset: the finding's own text moves with it.
      const std::size_t at = copied_.size();
      copied_.append(given.words_.data, given.words_.size);
      // Offset and length share one number, offset in the high 32 bits, which relies on a 64-bit
      // size_t and on texts under 4 GiB. After "ab", the part "xyz" is stored as 2 << 32 | 3.
      part.words_ = {nullptr, at << 32 | given.words_.size};
    }
  }
}

// Builds the sentence from its parts at each call. Keys and lamports are held raw until here, so a
// finding that is never shown costs no Base58 or number formatting.
std::string FindingText::str() const {
  std::string out;
  out.reserve(96);
  for (std::size_t i = 0; i < count_; ++i) {
    const Part& part = parts_[i];
    switch (part.kind_) {
      case Part::Kind::Nothing: break;
      case Part::Kind::Words: out.append(part.words_.data, part.words_.size); break;
      case Part::Kind::Copied: {
        const std::size_t at = part.words_.size >> 32;
        const std::size_t length = part.words_.size & 0xFFFFFFFFu;
        out.append(copied_, at, length);
        break;
      }
      case Part::Kind::Full: out += tx::PublicKey(part.key_).text(); break;
      case Part::Kind::Short: out += format::shorten_address(tx::PublicKey(part.key_).text()); break;
      case Part::Kind::Sol: out += format::format_sol(part.lamports_); break;
    }
  }
  return out;
}

bool Review::blocked() const {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.level == kBlock; });
}

// Independent of blocked(): a review can hold findings of both levels, and then both answer true.
bool Review::needs_ack() const {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.level == kAcknowledge; });
}

// First in the order of the findings, returned as a copy that stays good when the review changes
// or goes away.
std::optional<Finding> Review::first_block() const {
  auto it = std::find_if(findings.begin(), findings.end(), [](const Finding& f) { return f.level == kBlock; });
  if (it == findings.end()) return std::nullopt;
  return *it;
}

namespace {

// The line with the table's short text made by the caller: a review shortens
// each table once, not once per account it loads.
std::string account_line_with(std::size_t index, const ResolvedAccount& a, std::string_view key,
                              std::string_view short_table) {
  // A signing account reads "#0 KEY [signer, writable]". One from a lookup table ends with the
  // table's short address and the account's index inside that table, which differs from the
  // leading index within the transaction.
  std::string line = numbered(index, key);
  if (a.signer) line += "signer, ";
  line += a.writable ? "writable]" : "readonly]";
  if (a.source) {
    line += " \u00b7 via lookup table ";
    line += short_table;
    line += " #";
    line += std::to_string(a.source->index);
  }
  return line;
}

}  // namespace

std::string account_line(std::size_t index, const ResolvedAccount& a) {
  return account_line_with(index, a, a.key.text(), a.source ? short_address(a.source->table.text()) : std::string());
}

// Splits, parses, resolves, then judges, and each step needs the one before. A failure on the way
// returns a review with a single blocking finding, so a caller that checks blocked() need not
// handle errors separately.
Review review_wire(std::span<const std::uint8_t> wire, const ReviewContext& ctx, const rpc::AccountFetch& fetch) {
  auto parts = split_wire(wire);
  if (!parts) return unreadable(parts.error());
  auto message = parse_message(parts->message);
  if (!message) return unreadable(message.error());

  Review r;
  r.version = "legacy";
  if (message->version) r.version = std::string("v").append(std::to_string(*message->version));
  // Moved only when it resolves: the lines still read it otherwise.
  auto resolved = resolve(std::move(*message), fetch);
  if (!resolved) {
    // The error may carry a node's own words.
    r.findings.push_back({"TARN can't show what this transaction touches: " + decode::one_line(resolved.error()) +
                              ". Signing is blocked.",
                          "R15", kBlock});
    // Keeps the parsed message so that lines() can still list the static keys and the lookup
    // tables; resolved stays false to send it down that path.
    r.message.message = std::move(*message);
    return r;
  }
  // Counted before the next line moves the resolved message away.
  r.lookup_accounts = resolved->from_lookup_count();
  r.message = std::move(*resolved);
  r.resolved = true;
  // Parsed from the review's own message, after the move, so that the views in typed point into
  // data the review keeps. The rules then read both together.
  r.typed = parse_all(r.message.instructions);
  r.findings = evaluate(r.message, r.typed, ctx, fetch);
  return r;
}

// The parse is made anew from this copy's instructions: copying typed would leave its views
// pointing into the other review's data, which may go away first. This needs message to be
// declared before typed, since members are initialised in the order of their declaration.
Review::Review(const Review& other)
    : findings(other.findings),
      message(other.message),
      resolved(other.resolved),
      version(other.version),
      lookup_accounts(other.lookup_accounts),
      typed(parse_all(message.instructions)) {}

Review& Review::operator=(const Review& other) {
  // Goes through the copy constructor, so the new parse belongs to the new data, and then moves
  // the result in. The test for self-assignment saves a needless copy and parse.
  if (this != &other) *this = Review(other);
  return *this;
}

// Makes the lines on demand and stores nothing in the review. An unresolved message gets account
// lines only, with each lookup table as one line of counts, and its summary stays empty.
ReviewLines Review::lines() const {
  ReviewLines out;
  if (!resolved) {
    const auto& parsed = message.message;
    out.accounts.reserve(parsed.account_keys.size() + parsed.lookups.size());
    for (std::size_t i = 0; i < parsed.account_keys.size(); ++i) {
      out.accounts.push_back(numbered(i, parsed.account_keys[i].text()) + "static]");
    }
    for (const auto& l : parsed.lookups) {
      out.accounts.push_back(std::to_string(l.writable.size()) + " writable + " + std::to_string(l.readonly.size()) +
                             " readonly account(s) from lookup table " + l.table.text() + " \u2014 UNRESOLVED");
    }
    return out;
  }
  // Every text below comes from here: one Base58 text per key shown.
  KeyTexts texts;
  out.accounts.reserve(message.accounts.size());
  for (std::size_t i = 0; i < message.accounts.size(); ++i) {
    const auto& a = message.accounts[i];
    out.accounts.push_back(
        account_line_with(i, a, texts.text(a.key), a.source ? std::string_view(texts.short_text(a.source->table)) : ""));
  }
  std::vector<decode::DecodedIx> decoded;
  decoded.reserve(message.instructions.size());
  // A review made elsewhere than review_wire may come without its parse.
  const bool parsed = typed.size() == message.instructions.size();
  for (std::size_t i = 0; i < message.instructions.size(); ++i) {
    const auto& ix = message.instructions[i];
    // The stored parse is used only when its size matches the instructions; otherwise typed[i]
    // could reach past the end, and the instruction is decoded from its own data.
    decoded.push_back(parsed ? decode::decode_instruction(ix, typed[i], texts) : decode::decode_instruction(ix, texts));
  }
  out.summary = decode::summary_lines(decoded);
  return out;
}

// Answers from the sizes alone, without making any text: 12 resolved accounts and 3 instructions
// give 15.
std::size_t Review::line_count() const {
  if (resolved) return message.accounts.size() + message.instructions.size();
  return message.message.account_keys.size() + message.message.lookups.size();
}

// Frees the bulk of a review but leaves its findings, version and lookup count, so blocked() and
// needs_ack() answer as before. The parse goes first because it may point into the message.
// Afterwards line_count() is 0 and lines() comes back empty.
void Review::drop_lines() {
  typed.clear();
  message = ResolvedMessage{};
  resolved = false;
}

// Reviews each wire on its own, even after a blocked one, so that every transaction shows its own
// findings. A single block then spreads to the whole batch.
std::vector<Review> review_batch(const std::vector<bytes::Bytes>& wires, const ReviewContext& ctx,
                                 const rpc::AccountFetch& fetch) {
  std::vector<Review> out;
  out.reserve(wires.size());
  for (const auto& w : wires) out.push_back(review_wire(w, ctx, fetch));
  auto first = std::find_if(out.begin(), out.end(), [](const Review& r) { return r.blocked(); });
  if (first == out.end()) return out;
  // Counted from 1 for the reader and fixed before any finding is added, so the text names a
  // transaction blocked for its own reasons. If only the second of three is blocked, the first and
  // third both name Transaction 2.
  const std::size_t k = static_cast<std::size_t>(first - out.begin()) + 1;
  for (auto& r : out) {
    // A transaction already blocked keeps its own reason and gets no second one.
    if (r.blocked()) continue;
    r.findings.push_back(
        {"Transaction " + std::to_string(k) + " in this batch is blocked, so the whole batch is blocked.", "R10", kBlock});
  }
  return out;
}

}  // namespace tarn_core::txcheck
