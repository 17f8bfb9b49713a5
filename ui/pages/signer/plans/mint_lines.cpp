// What the sheet and the review show of a mint studio plan (mint_plan.cpp
// reads it from the request): a create's lines and the acknowledgement its
// powers need, another action's mint and what it changes, and the amounts an
// action on an existing mint moves, in the mint's own units from the chain.
#include "ui/pages/signer/plans/mint_plan.hpp"

#include <algorithm>

#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "core/net/token_facts.hpp"
#include "ui/pages/signer/plans/burn.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// Caps the symbol where it is repeated inside sentences. read_texts sets a byte limit only for SPL
// Token, so a Token-2022 symbol can be longer than this.
constexpr std::size_t kShownNameChars = 64;

// Joins by count: two parts give "a and b", three give "a; b; and c". The semicolons keep longer
// lists readable, since a part may hold an "and" of its own, as "freeze and thaw any X account"
// does.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += parts.size() == 2 ? " and " : (i + 1 == parts.size() ? "; and " : "; ");
    out += parts[i];
  }
  return out;
}

// Changes ASCII letters only, so "website" becomes "WEBSITE" and the bytes of other UTF-8
// characters pass through untouched.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// What the holder of a power can do, in plain words.
std::string can_do(MintPower power, const std::string& symbol) {
  // There is no default: a power added to MintPower without a case here ends in the empty text
  // below and would leave a gap in the sheet's sentence.
  switch (power) {
    case MintPower::Mint: return "mint more " + symbol;
    case MintPower::Freeze: return "freeze and thaw any " + symbol + " account";
    case MintPower::FeeConfig: return "change the transfer fee";
    case MintPower::FeeWithdraw: return "withdraw the fees withheld";
    case MintPower::Update: return "change the name, symbol and URI";
    case MintPower::Close: return "close the mint once its supply is 0";
    case MintPower::Delegate: return "move or burn " + symbol + " from any account";
    case MintPower::Interest: return "change the interest rate";
    case MintPower::Pointer: return "point the token at other metadata";
  }
  return {};
}

// "100%", "1.5%", "0.01%" of basis points.
std::string percent(std::int64_t bps) {
  // The sign is split off because the formatter gets an unsigned amount. Two decimals turn basis
  // points into percent: 150 gives "1.5%" and -25 gives "-0.25%". Callers pass 16-bit values, so
  // even -32768 can be negated here without overflow.
  const bool negative = bps < 0;
  const auto magnitude = static_cast<std::uint64_t>(negative ? -bps : bps);
  // Appended, not "-" + text: GCC 12 warns falsely about an insert at the front.
  std::string text = negative ? "-" : "";
  text += tc::format::format_ui_amount(magnitude, 2);
  text += '%';
  return text;
}

std::string shown_symbol(const MintPlan& plan) { return tc::decode::one_line(plan.symbol, kShownNameChars); }

// One holder and everything it can do, the key's own power names in order.
struct HolderPowers {
  MintHolder holder;
  std::vector<MintPower> powers;
};

std::vector<HolderPowers> by_holder(const MintPlan& plan, std::string_view wallet) {
  std::vector<HolderPowers> groups;
  // Groups stand in the order of their first power. With nothing given up and one other key for
  // both fee powers, there are two groups: the wallet with Mint, Freeze, Update and the rest, then
  // that key with FeeConfig and FeeWithdraw.
  for (const auto& [power, given] : plan.authorities()) {
    // A copy, because the next step may replace it: without folding the wallet's own address into
    // the default holder, the wallet would get two groups and its powers would be listed apart.
    MintHolder holder = given;
    // The wallet's own address given as a key is the wallet.
    if (holder.kind == MintHolder::Key && !holder.other_than(wallet)) holder = MintHolder{};
    // Holders match on kind and key together. Wallet and Nobody holders carry a default key, so
    // each of these kinds folds into one group, while different keys stay apart.
    auto found = std::find_if(groups.begin(), groups.end(), [&](const HolderPowers& g) { return g.holder == holder; });
    if (found == groups.end()) {
      groups.push_back({holder, {power}});
    } else {
      found->powers.push_back(power);
    }
  }
  return groups;
}

std::string powers_text(const std::vector<MintPower>& powers, const std::string& symbol) {
  std::vector<std::string> words;
  for (MintPower power : powers) words.push_back(can_do(power, symbol));
  return joined(words);
}

// What changes who holds what comes first: the extensions, then the keys
// that are not the wallet, then what nobody holds, the wallet's own, and the
// metadata last.
std::vector<MintLine> create_lines(const MintPlan& plan, std::string_view wallet) {
  std::vector<MintLine> lines;
  const std::string symbol = shown_symbol(plan);
  lines.push_back({"STANDARD", "", plan.classic() ? "SPL Token" : "Token-2022", false});
  if (plan.given_address) {
    lines.push_back({"NEW MINT", "The address of the key the request gives", plan.given_address->text(), true});
  }
  if (!plan.classic()) {
    // For 150 basis points, a cap of 5000000 raw units, 6 decimals and the symbol SYM, the value
    // reads "1.5% (150 bps), at most 5 SYM a transfer". kNoFeeCap is a marker and must not be
    // formatted as an amount.
    if (plan.fee_bps > 0) {
      const std::string cap = plan.fee_max == kNoFeeCap
                                  ? "with no upper limit"
                                  : "at most " + tc::format::format_ui_amount(plan.fee_max, plan.decimals) + " " +
                                        symbol + " a transfer";
      lines.push_back({"TRANSFER FEE", "Withheld from every transfer",
                       percent(plan.fee_bps) + " (" + std::to_string(plan.fee_bps) + " bps), " + cap, false});
    }
    // Tested against 0 rather than above it, since the rate is signed: -250 is shown as "-2.5% a
    // year (-250 bps)".
    if (plan.interest_rate != 0) {
      lines.push_back({"INTEREST", "Shown balances grow at this rate; nothing is minted",
                       percent(plan.interest_rate) + " a year (" + std::to_string(plan.interest_rate) + " bps)",
                       false});
    }
    if (plan.non_transferable) {
      lines.push_back({"NON-TRANSFERABLE", "", "Holders can never send " + symbol + " on", false});
    }
    if (plan.default_frozen) {
      lines.push_back({"DEFAULT FROZEN", "", "New " + symbol + " accounts start frozen until the freeze authority "
                                             "thaws them", false});
    }
  }
  const auto groups = by_holder(plan, wallet);
  // The outer loop sets the order by kind and the inner one keeps by_holder's order within it, so
  // several other keys each get their own line.
  for (const auto kind : {MintHolder::Key, MintHolder::Nobody, MintHolder::Wallet}) {
    for (const auto& group : groups) {
      if (group.holder.kind != kind) continue;
      if (kind == MintHolder::Nobody) {
        lines.push_back({"NOBODY", "Given up in this transaction, for good",
                         "Nobody can " + powers_text(group.powers, symbol), false});
        continue;
      }
      const bool own = kind == MintHolder::Wallet;
      // An empty `wallet` means the address is unknown. The value then falls back to "The paying
      // wallet" and the address flag is off, as that text is no address.
      const std::string holder = own ? std::string(wallet) : group.holder.key.text();
      lines.push_back({own ? "YOUR WALLET" : "ANOTHER KEY", "Can " + powers_text(group.powers, symbol),
                       holder.empty() ? "The paying wallet" : holder, !holder.empty()});
    }
  }
  lines.push_back({"DECIMALS", "", std::to_string(plan.decimals), false});
  if (!plan.uri.empty()) lines.push_back({"URI", "", plan.uri, true});
  if (!plan.classic()) {
    for (const auto& [key, value] : plan.fields) lines.push_back({upper(key), "", value, false});
  }
  return lines;
}

}  // namespace

std::vector<MintLine> mint_lines(const MintPlan& plan, std::string_view wallet) {
  if (plan.action == MintAction::Create) return create_lines(plan, wallet);
  std::vector<MintLine> lines;
  if (plan.mint) lines.push_back({"MINT", "", plan.mint->text(), true});
  // Mint more and burn take the default branch and show only the mint, because their amounts need
  // decimals from the chain; mint_review_lines words those.
  switch (plan.action) {
    case MintAction::Update:
      if (!plan.name.empty()) lines.push_back({"NEW NAME", "", plan.name, false});
      if (!plan.symbol.empty()) lines.push_back({"NEW SYMBOL", "", plan.symbol, false});
      if (!plan.uri.empty()) lines.push_back({"NEW URI", "", plan.uri, true});
      for (const auto& [key, value] : plan.fields) {
        lines.push_back({"NEW " + upper(key), "", value, false});
      }
      break;
    case MintAction::RevokeMint:
      lines.push_back({"GIVES UP", "For good", "The mint authority: nobody can mint more of this token", false});
      break;
    case MintAction::RevokeFreeze:
      lines.push_back({"GIVES UP", "For good", "The freeze authority: nobody can freeze or thaw its accounts", false});
      break;
    case MintAction::RevokeUpdate:
      lines.push_back(
          {"GIVES UP", "For good", "The update authority: nobody can change its name, symbol or URI", false});
      break;
    case MintAction::Close:
      lines.push_back({"CLOSES", "", "The mint account itself; its rent comes back to you", false});
      break;
    default: break;
  }
  return lines;
}

std::string mint_ack_words(const MintPlan& plan, std::string_view wallet) {
  if (plan.action != MintAction::Create) return {};
  std::vector<std::string> others;
  for (const auto& group : by_holder(plan, wallet)) {
    if (group.holder.kind != MintHolder::Key) continue;
    others.push_back(group.holder.key.text() + ", not this wallet, can " + powers_text(group.powers, shown_symbol(plan)));
  }
  if (others.empty()) return {};
  std::string words = "I understand ";
  for (std::size_t i = 0; i < others.size(); ++i) words += (i == 0 ? "" : ", and ") + others[i];
  return words;
}

// The test of plan.mint here is what lets both mint_review_lines overloads dereference it
// afterwards.
bool mint_review_reads_mint(const MintPlan& plan) {
  return plan.mint && (plan.action == MintAction::MintMore || plan.action == MintAction::Burn);
}

bool mint_review_reads_holdings(const MintPlan& plan) {
  return mint_review_reads_mint(plan) && plan.action == MintAction::Burn;
}

tc::Result<std::vector<std::string>> mint_review_lines(const MintPlan& plan, const tc::rpc::Rpc& rpc,
                                                       std::string_view wallet) {
  if (!mint_review_reads_mint(plan)) return std::vector<std::string>{};
  // A failed read is kept in `facts` as a result and handed on by the overload below, so both ways
  // in give the same errors. `holdings` stays unset unless the plan burns.
  MintChainFacts facts{tc::rpc::mint_facts(rpc, plan.mint->text()), std::nullopt};
  if (mint_review_reads_holdings(plan)) facts.holdings = rpc.get_tokens(std::string(wallet));
  return mint_review_lines(plan, facts);
}

// The pointer leads into `holdings`, so it is valid only while that vector lives unchanged. The
// amounts of further accounts of the same mint are not added.
const tc::rpc::TokenBalance* studio_holding(const MintPlan& plan, const std::vector<tc::rpc::TokenBalance>& holdings) {
  if (!plan.mint) return nullptr;
  const std::string mint = plan.mint->text();
  for (const auto& h : holdings) {
    if (h.mint == mint) return &h;
  }
  return nullptr;
}

std::optional<std::uint64_t> studio_held(const MintPlan& plan, const std::vector<tc::rpc::TokenBalance>& holdings) {
  const tc::rpc::TokenBalance* holding = studio_holding(plan, holdings);
  if (holding == nullptr) return std::nullopt;
  return raw_amount(holding->amount_raw);
}

tc::Result<std::vector<std::string>> mint_review_lines(const MintPlan& plan, const MintChainFacts& chain) {
  if (!mint_review_reads_mint(plan)) return std::vector<std::string>{};
  const std::string mint = plan.mint->text();
  const auto& facts = chain.mint;
  if (!facts) return facts.error();
  const std::string symbol = facts->symbol.empty() ? "tokens of this mint" : facts->symbol;
  if (plan.action == MintAction::MintMore) {
    // The plan keeps the amount in whole tokens, and only here are the mint's decimals known: 1.5
    // with 6 decimals is 1500000 raw units.
    auto amount = plan.supply.in_decimals(facts->decimals);
    if (!amount) return std::move(amount).error();
    // read_amounts reads a missing amount as "0", so this is also where a request without one is
    // refused.
    if (*amount == 0) return tc::Error::message("Enter an amount to mint");
    return std::vector<std::string>{"Mints " + tc::format::format_ui_amount(*amount, facts->decimals) + " " + symbol +
                                    " into this wallet's own token account."};
  }
  // Two failures are kept apart: an unset optional means the caller did not supply the holdings a
  // burn needs, an error inside it means the read failed.
  if (!chain.holdings) return tc::Error::message("the wallet's token accounts were not read");
  const auto& holdings = *chain.holdings;
  if (!holdings) return holdings.error();
  if (const tc::rpc::TokenBalance* holding = studio_holding(plan, *holdings)) {
    const tc::rpc::TokenBalance& h = *holding;
    const auto held = raw_amount(h.amount_raw);
    if (!held || *held == 0) return tc::Error::message("This wallet holds 0 of that mint.");
    auto amount = plan.supply.in_decimals(h.decimals);
    if (!amount) return std::move(amount).error();
    if (*amount == 0) return tc::Error::message("Burn amount is 0: nothing to burn");
    const std::string held_text = tc::format::format_ui_amount(*held, h.decimals);
    // Compared in raw units, so no rounding enters: with 2000000 held at 6 decimals, a burn of 2.5
    // is 2500000 and is refused, while a burn of 2 passes.
    if (*amount > *held) {
      return tc::Error::message("Burn amount " + tc::format::format_ui_amount(*amount, h.decimals) +
                                " is more than this wallet holds (" + held_text + "). Nothing was burned.");
    }
    std::string line = "Burns " + tc::format::format_ui_amount(*amount, h.decimals) + " " + symbol + " of the " +
                       held_text + " this wallet holds";
    // Only an exact match announces that the account is closed: with 2000000 held at 6 decimals,
    // burning 2 gets that ending and burning 1.5 just a full stop.
    line += *amount == *held ? "; the emptied account is closed and its rent comes back." : ".";
    return std::vector<std::string>{line};
  }
  return tc::Error::message("This wallet holds 0 of that mint.");
}

}  // namespace tarn_vault::pages::signer
