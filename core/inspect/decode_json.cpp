// The node's "jsonParsed" transactions as decoded lines, and the one coarse
// kind of a decoded transaction.
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

#include "core/inspect/decode.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/model/jsonio.hpp"

namespace tarn_core::decode {

namespace {

using nlohmann::json;

// Turns JSON the node has already parsed into DecodedIx values, and reduces a list of them to one
// word. decode_json_parsed walks the outer instructions, then the inner groups, and hands each
// entry to decode_json_ix, which builds its title and details from the two fixed tables. Missing
// or oddly typed members give generic text or fewer entries, not an error. classify reads nothing
// but titles, so the wording in kTitles and the patterns in kRules have to change together.
struct Detail {
  std::string_view key;
  bool address;  // shortened; amounts always stay whole
};

// Row order is display order, whatever order the JSON has: an info with "destination" and
// "lamports" 5000 reads "lamports 5000" first. Keys not listed here are not shown.
constexpr std::array<Detail, 10> kDetails = {{
    {"lamports", false},
    {"amount", false},
    {"uiAmount", false},
    {"destination", true},
    {"source", true},
    {"authority", true},
    {"mint", true},
    {"newAccount", true},
    {"nonceAccount", true},
    {"stakeAccount", true},
}};

struct Title {
  std::string_view type;
  std::string_view title;
};

// Matched exactly, including case. The size is spelled out, so removing a row without lowering it
// compiles and leaves a blank row at the end.
constexpr std::array<Title, 28> kTitles = {{
    {"transfer", "Transfer"},
    {"transferChecked", "Transfer"},
    {"transferCheckedWithFee", "Transfer with fee"},
    {"createAccount", "Create account"},
    {"burn", "Burn"},
    {"burnChecked", "Burn"},
    {"mintTo", "Mint to"},
    {"mintToChecked", "Mint to"},
    {"initializeMint", "Initialize mint"},
    {"initializeMint2", "Initialize mint"},
    {"approve", "Approve"},
    {"approveChecked", "Approve"},
    {"revoke", "Revoke"},
    {"setAuthority", "Set authority"},
    {"closeAccount", "Close account"},
    {"freezeAccount", "Freeze account"},
    {"thawAccount", "Thaw account"},
    {"create", "Create token account"},
    {"createIdempotent", "Create token account"},
    {"delegate", "Delegate stake"},
    {"deactivate", "Deactivate stake"},
    {"withdraw", "Withdraw"},
    {"advanceNonceAccount", "Advance nonce"},
    {"withdrawNonceAccount", "Withdraw nonce"},
    {"initializeNonceAccount", "Initialize nonce"},
    // The names nodes actually send for the nonce instructions.
    {"advanceNonce", "Advance nonce"},
    {"withdrawFromNonce", "Withdraw nonce"},
    {"initializeNonce", "Initialize nonce"},
}};

using jsonio::member;

// Whole amounts skip the double, which is exact only up to 2^53: 9007199254740993 would come out
// ending in 992. Negative numbers and fractions do go through it.
std::string number_text(const json& v) {
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  return format::shortest_decimal(v.get<double>());
}

std::string details_of(const json* info) {
  std::string out;
  if (info == nullptr) return out;
  for (const Detail& d : kDetails) {
    const json* v = member(*info, std::string(d.key).c_str());
    if (v == nullptr) continue;
    std::string part;
    if (v->is_number()) {
      // NaN and infinities cannot come out of a JSON text.
      part = number_text(*v);
    } else if (v->is_string()) {
      const auto& text = v->get_ref<const std::string&>();
      // A node's texts are shown as they are only when they cannot break the line.
      part = one_line(d.address ? format::shorten_address(text) : text);
    } else {
      // A listed key holding, say, an object or a boolean is dropped with its label.
      continue;
    }
    // Added only once a part is ready and an earlier one exists, so skipped keys leave no stray
    // separator.
    if (!out.empty()) out += " \u00b7 ";
    out += std::string(d.key) + " " + part;
  }
  return out;
}

std::string title_of(std::string_view type) {
  for (const Title& t : kTitles) {
    if (t.type == type) return std::string(t.title);
  }
  return "Instruction";
}

// The prefix goes into the title itself. classify searches for substrings, so "inner · Transfer"
// still counts as "send".
void decode_list(const json* list, std::string_view prefix, std::vector<DecodedIx>& out) {
  if (list == nullptr || !list->is_array()) return;
  for (const json& ix : *list) {
    DecodedIx d = decode_json_ix(ix);
    d.title.insert(0, prefix);
    out.push_back(std::move(d));
  }
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Only `text` is lowered, so a `lower_part` with a capital letter would never match.
bool contains_nocase(std::string_view text, std::string_view lower_part) {
  const std::string lower = text::ascii_lower(text);
  return contains(lower, lower_part);
}

}  // namespace

// The name is looked up by the id as received, while the stored id is made fit for one line.
// Without a string "programId" the stored id stays empty.
DecodedIx decode_json_ix(const json& ix) {
  DecodedIx out;
  if (const json* id = member(ix, "programId"); id != nullptr && id->is_string()) {
    out.program = program_name(id->get_ref<const std::string&>());
    out.program_id = one_line(id->get_ref<const std::string&>());
  } else {
    out.program = program_name(std::string_view());
  }
  const json* parsed = member(ix, "parsed");
  // Also taken when "parsed" is a plain string, as nodes send for memos; the program is still
  // named and details stay empty.
  if (parsed == nullptr || !parsed->is_object()) {
    out.title = "Instruction";
    return out;
  }
  const json* type = member(*parsed, "type");
  // The fallback word is not in kTitles, so it ends as "Instruction". The conditional makes a
  // temporary string, which lives until title_of has returned its own copy.
  out.title = title_of(type != nullptr && type->is_string() ? type->get_ref<const std::string&>() : "instruction");
  out.details = details_of(member(*parsed, "info"));
  return out;
}

// Inner entries follow all the outer ones, and the group's link to its outer instruction is not
// kept, so list order is not execution order.
std::vector<DecodedIx> decode_json_parsed(const json& tx) {
  std::vector<DecodedIx> out;
  const json* transaction = member(tx, "transaction");
  const json* message = transaction != nullptr ? member(*transaction, "message") : nullptr;
  if (message != nullptr) decode_list(member(*message, "instructions"), "", out);
  const json* meta = member(tx, "meta");
  const json* inner = meta != nullptr ? member(*meta, "innerInstructions") : nullptr;
  if (inner != nullptr && inner->is_array()) {
    for (const json& group : *inner) decode_list(member(group, "instructions"), "inner \u00b7 ", out);
  }
  return out;
}

// Rules are the outer loop, so rule order decides and not instruction order: titles "Transfer"
// then "Swap" give "swap", because the swap rule is tried on both before the send rule.
std::string classify(const std::vector<DecodedIx>& ixs) {
  using Test = bool (*)(std::string_view);
  struct Rule {
    Test test;
    std::string_view kind;
  };
  // The lambdas capture nothing, so they convert to plain function pointers and the table can be
  // constexpr. Put a new kind above any broader one that should lose to it.
  static constexpr Rule kRules[] = {
      {[](std::string_view t) { return contains(t, "Swap") || contains(t, "Jupiter"); }, "swap"},
      // A stake withdrawal is stake business too, though its title has a lower-case "stake".
      {[](std::string_view t) { return contains(t, "Delegate") || contains(t, "Stake") || contains(t, "Withdraw stake"); },
       "stake"},
      {[](std::string_view t) { return contains(t, "Burn"); }, "burn"},
      {[](std::string_view t) { return contains(t, "Initialize mint") || contains(t, "Mint to"); }, "mint"},
      // The nonce titles say "nonce" in lower case ("Advance nonce").
      {[](std::string_view t) { return contains_nocase(t, "nonce"); }, "nonce"},
      {[](std::string_view t) { return contains(t, "Transfer"); }, "send"},
  };
  for (const Rule& rule : kRules) {
    for (const auto& d : ixs) {
      if (rule.test(d.title)) return std::string(rule.kind);
    }
  }
  return "other";
}

}  // namespace tarn_core::decode
