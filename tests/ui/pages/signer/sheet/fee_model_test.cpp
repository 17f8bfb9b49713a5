// The priority-fee picker's choices, first selection and state after each
// change, without widgets.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/model/signer_vars.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/sheet/fee_model.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;

namespace {

using signer_test::Vars;
using signer_test::request_of;

// Puts the separator before a label once the output holds text, so one string comparison checks
// the wording, number and order of the drop-down's labels. Two labels "A" and "B" give "A | B",
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& l : labels) out += (out.empty() ? "" : " | ") + l;
  return out;
}

// The largest std::size_t, which no real position reaches, so it can share the pick field with
// positions counted from 0.
constexpr std::size_t kFirst = static_cast<std::size_t>(-1);  // keep the first selection

// One row of the table: the request that goes in and the picker state expected back. Rows are
// initialised by position, so a field that is added or moved here must be added or moved in every
// row too.
struct Case {
  const char* what;
  sg::RequestKind kind;
  Vars vars;
  std::string labels;    // the drop-down's labels
  std::string selected;  // the label selected first
  // Counts within the labels of this row, so a leading entry shifts it: 1 is Normal in the plain
  // send list, but Low behind a Suggested label or behind Auto.
  std::size_t pick;      // kFirst, or a position chosen afterwards
  std::string custom;    // the custom entry's text
  // The price in micro-lamports per compute unit, where 0 is a real price. -1 means that no price
  // is set, which holds for Auto as well as for a blocked choice; blocked tells the two apart.
  std::int64_t chosen;
  bool blocked;
  std::string info;
  std::string warning;  // empty: hidden; "!" first: shown with the block style; "?" first: a refusal held back
};

// Defined ahead of kSwapList and kCases because both copy its text while they are initialised, and
// globals in one file are initialised in the order they are written.
const std::string kSendList = "Low · 1000 µL | Normal · 25000 µL | High · 250000 µL | Turbo · 2000000 µL | Custom…";
const std::string kSwapList = "Auto (Jupiter) | " + kSendList;
// Expected for Auto on a swap, and also when the selected position lies past the end of the list,
// even on a send.
const std::string kAuto = "Priority fee · Jupiter picks it (auto, capped by the vault at 0.05 SOL)";

// The SOL figures are price × units / 1,000,000 lamports, at 1,000,000,000 lamports per SOL:
// 25,000 × 80,000 gives 2,000 lamports, or 0.000002 SOL. Low comes to 80 lamports, which six
// decimals show as 0.000000. Two separate limits block: the total fee, as with 0.08 SOL against
// 0.05, and the typed price, as with 12,000,000, whose fee is just 0.00096 SOL. A suggested
// 130,000,000 passes, so the price cap applies to typed prices and not to suggestions.
const Case kCases[] = {
    {"send defaults to Normal", sg::RequestKind::Send, {}, kSendList, "Normal · 25000 µL", kFirst, "", 25000, false,
     "Priority fee · 25,000 µ-lamports/CU × 80,000 CU ≈ 0.000002 SOL", ""},
    {"send suggestion", sg::RequestKind::Send, {{sv::kPriorityMicrolamports, "30000"}},
     "Suggested · 30000 µL | " + kSendList, "Suggested · 30000 µL", kFirst, "", 30000, false,
     "Priority fee · 30,000 µ-lamports/CU × 80,000 CU ≈ 0.000002 SOL", ""},
    {"a named price is no suggestion", sg::RequestKind::Send, {{sv::kPriorityMicrolamports, "+250000"}}, kSendList,
     "High · 250000 µL", kFirst, "", 250000, false,
     "Priority fee · 250,000 µ-lamports/CU × 80,000 CU ≈ 0.000020 SOL", ""},
    {"suggestion of 0", sg::RequestKind::Send, {{sv::kPriorityMicrolamports, "0"}},
     "Suggested · 0 µL | " + kSendList, "Suggested · 0 µL", kFirst, "", 0, false,
     "Priority fee · 0 µ-lamports/CU × 80,000 CU ≈ 0.000000 SOL", ""},
    {"unparsable price: Normal", sg::RequestKind::Send, {{sv::kPriorityMicrolamports, "1e5"}}, kSendList,
     "Normal · 25000 µL", kFirst, "", 25000, false, "Priority fee · 25,000 µ-lamports/CU × 80,000 CU ≈ 0.000002 SOL",
     ""},
    {"mode in any case", sg::RequestKind::Send, {{sv::kPriorityMode, "LOW"}}, kSendList, "Low · 1000 µL", kFirst,
     "", 1000, false, "Priority fee · 1,000 µ-lamports/CU × 80,000 CU ≈ 0.000000 SOL", ""},
    {"mode prefix n", sg::RequestKind::Send, {{sv::kPriorityMode, "n"}, {sv::kPriorityMicrolamports, "1000"}},
     kSendList, "Normal · 25000 µL", kFirst, "", 25000, false,
     "Priority fee · 25,000 µ-lamports/CU × 80,000 CU ≈ 0.000002 SOL", ""},
    {"mode custom matches nothing", sg::RequestKind::Send,
     {{sv::kPriorityMode, "custom"}, {sv::kPriorityMicrolamports, "1000"}}, kSendList, "Low · 1000 µL", kFirst,
     "", 1000, false, "Priority fee · 1,000 µ-lamports/CU × 80,000 CU ≈ 0.000000 SOL", ""},
    {"compute units from the request", sg::RequestKind::Send, {{sv::kComputeUnits, "200000"}}, kSendList,
     "Normal · 25000 µL", kFirst, "", 25000, false,
     "Priority fee · 25,000 µ-lamports/CU × 200,000 CU ≈ 0.000005 SOL", ""},
    {"turbo warns without blocking", sg::RequestKind::Send, {{sv::kPriorityMode, "turbo"}}, kSendList,
     "Turbo · 2000000 µL", kFirst, "", 2000000, false,
     "Priority fee · 2,000,000 µ-lamports/CU × 80,000 CU ≈ 0.000160 SOL",
     "High priority fee: about 0.000160 SOL. Most transfers land with Normal."},
    {"a warning verdict shows the high-fee line", sg::RequestKind::Send,
     {{sv::kPriorityMicrolamports, "130000000"}}, "Suggested · 130000000 µL | " + kSendList,
     "Suggested · 130000000 µL", kFirst, "", 130000000, false,
     "Priority fee · 130,000,000 µ-lamports/CU × 80,000 CU ≈ 0.010400 SOL",
     "High priority fee: about 0.010400 SOL. Most transfers land with Normal."},
    {"a fee over the vault maximum blocks", sg::RequestKind::Send, {{sv::kPriorityMicrolamports, "1000000000"}},
     "Suggested · 1000000000 µL | " + kSendList, "Suggested · 1000000000 µL", kFirst, "", -1, true,
     "Priority fee · 1,000,000,000 µ-lamports/CU × 80,000 CU ≈ 0.080000 SOL",
     "!Blocked by the vault [R14b]: Priority fee 0.0800 SOL is above the vault maximum of 0.0500 SOL."},
    {"custom, nothing typed yet: blocked, refused only once typed", sg::RequestKind::Send, {}, kSendList,
     "Normal · 25000 µL", 4, " ", -1, true, "Priority fee · —", "?Type a whole number of µ-lamports per CU."},
    {"custom with separators", sg::RequestKind::Send, {}, kSendList, "Normal · 25000 µL", 4, " 50,000 ", 50000,
     false, "Priority fee · 50,000 µ-lamports/CU × 80,000 CU ≈ 0.000004 SOL", ""},
    {"custom not a number", sg::RequestKind::Send, {}, kSendList, "Normal · 25000 µL", 4, "-5", -1, true,
     "Priority fee · —", "!Type a whole number of µ-lamports per CU."},
    {"custom over the cap", sg::RequestKind::Send, {}, kSendList, "Normal · 25000 µL", 4, "12000000", -1, true,
     "Priority fee · 12,000,000 µ-lamports/CU × 80,000 CU ≈ 0.000960 SOL",
     "!Blocked by the vault [R14b]: Custom price is capped at 10000000 µ-lamports/CU."},
    {"back to Low after a block", sg::RequestKind::Send, {{sv::kPriorityMicrolamports, "1000000000"}},
     "Suggested · 1000000000 µL | " + kSendList, "Suggested · 1000000000 µL", 1, "", 1000, false,
     "Priority fee · 1,000 µ-lamports/CU × 80,000 CU ≈ 0.000000 SOL", ""},
    {"swap without a price is Auto, whatever the mode", sg::RequestKind::Swap, {{sv::kPriorityMode, "turbo"}},
     kSwapList, "Auto (Jupiter)", kFirst, "", -1, false, kAuto, ""},
    {"swap with a price and a mode", sg::RequestKind::Swap,
     {{sv::kPriorityMode, "turbo"}, {sv::kPriorityMicrolamports, "1000"}}, kSwapList, "Turbo · 2000000 µL",
     kFirst, "", 2000000, false,
     "Priority fee · 2,000,000 µ-lamports/CU × 400,000 CU ≈ 0.000800 SOL (sent to Jupiter as a max of 800000 "
     "lamports)",
     "High priority fee: about 0.000800 SOL. Most transfers land with Normal."},
    {"swap with a named price", sg::RequestKind::Swap, {{sv::kPriorityMicrolamports, "1000"}}, kSwapList,
     "Low · 1000 µL", kFirst, "", 1000, false,
     "Priority fee · 1,000 µ-lamports/CU × 400,000 CU ≈ 0.000000 SOL (sent to Jupiter as a max of 400 lamports)",
     ""},
    {"swap with another price: Auto", sg::RequestKind::Swap, {{sv::kPriorityMicrolamports, "30000"}}, kSwapList,
     "Auto (Jupiter)", kFirst, "", -1, false, kAuto, ""},
    {"swap ignores the send's units", sg::RequestKind::Swap, {{sv::kComputeUnits, "5"}}, kSwapList,
     "Auto (Jupiter)", 2, "", 25000, false,
     "Priority fee · 25,000 µ-lamports/CU × 400,000 CU ≈ 0.000010 SOL (sent to Jupiter as a max of 10000 lamports)",
     ""},
    {"nothing selected", sg::RequestKind::Send, {}, kSendList, "Normal · 25000 µL", 99, "", -1, false, kAuto, ""},
};

// Follows the picker's own order for each row: build the choices, label them, find the first
// selection, then compute the state for the position picked. The row's name is attached to each
// check, since all rows share this one test.
TEST(SignerFeeModel, Table) {
  for (const auto& c : kCases) {
    const auto env = request_of(c.vars);
    auto choices = sg::fee_choices(c.kind, env);
    auto labels = sg::fee_labels(choices);
    EXPECT_EQ(joined(labels), c.labels) << c.what;
    std::size_t first = sg::initial_fee_selection(c.kind, choices, env);
    // Must stop the test and not just record a failure, because the next line indexes labels with
    // this value. The rows after a failing one are then not run.
    ASSERT_LT(first, labels.size()) << c.what;
    EXPECT_EQ(labels[first], c.selected) << c.what;
    std::size_t selected = c.pick == kFirst ? first : c.pick;
    // The units come from the kind and the request together: a send takes the request's 200,000 in
    // place of its default 80,000, while a swap stays at 400,000 even when the request says 5.
    auto s = sg::fee_state(c.kind, sg::fee_units(c.kind, env), choices, selected, c.custom);
    // The labels run one past the choices, and that extra last entry is Custom…. A plain send has
    // 4 choices, so position 4 shows the text entry; position 99 is past the end and does not.
    EXPECT_EQ(s.custom_visible, selected == choices.size()) << c.what;
    EXPECT_EQ(s.chosen_micro, c.chosen) << c.what;
    EXPECT_EQ(s.blocked, c.blocked) << c.what;
    EXPECT_EQ(s.info, c.info) << c.what;
    // A held-back refusal still blocks and already carries its text and block style; it just isn't
    // visible yet. The row with a blank custom entry expects this, while "-5" expects the same
    // sentence to be shown.
    const bool held_back = !c.warning.empty() && c.warning[0] == '?';
    bool block_style = !c.warning.empty() && (c.warning[0] == '!' || held_back);
    EXPECT_EQ(s.warning_visible, !c.warning.empty() && !held_back) << c.what;
    EXPECT_EQ(s.warning_blocks, block_style) << c.what;
    // A row without a warning checks that it is hidden and not in block style, but leaves its text
    // unchecked.
    if (!c.warning.empty()) {
      // Drops the leading "!" or "?", which is a mark of this table and not part of the message.
      EXPECT_EQ(s.warning, block_style ? c.warning.substr(1) : c.warning) << c.what;
    }
  }
}

}  // namespace
