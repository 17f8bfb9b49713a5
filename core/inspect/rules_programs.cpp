// Rules of programs and loaders: programs the wallet cannot read, programs
// upgraded, closed, extended or handed over by the wallet, and the lookup
// tables it holds.
#include <algorithm>
#include <array>
#include <string>

#include "core/inspect/rules.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

namespace {

// Being consteval, the Base58 ids are decoded during compilation, so lookups compare ready-made
// keys and no text is parsed at run time. N is deduced from the table passed in, so a longer table
// needs no change here.
template <std::size_t N>
consteval std::array<tx::PublicKey, N> keys_of(const std::array<std::string_view, N>& ids) {
  std::array<tx::PublicKey, N> keys{};
  for (std::size_t i = 0; i < N; ++i) keys[i] = tx::PublicKey::known(ids[i]);
  return keys;
}

// Pulls just the id out of each router entry, since keys_of takes a plain array of ids.
consteval std::array<std::string_view, programs::kSwapRouters.size()> router_ids() {
  std::array<std::string_view, programs::kSwapRouters.size()> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = programs::kSwapRouters[i].id;
  return ids;
}

constexpr auto kReadPrograms = keys_of(programs::kReadPrograms);
constexpr auto kRouters = keys_of(router_ids());
// The aggregator's own program, in its three versions, is one the review
// knows; the other routers are trusted by the swap check alone.
constexpr std::array<tx::PublicKey, 3> kAggregator = {
    tx::PublicKey::known(programs::kJupiterV6Program),
    tx::PublicKey::known(programs::kJupiterV4Program),
    tx::PublicKey::known(programs::kJupiterV3Program),
};

}  // namespace

// True here means other_program raises no R6 finding. A router listed only in kRouters gives
// false, so it is still reported as unknown.
bool known_program(const tx::PublicKey& program_id) {
  return std::find(kAggregator.begin(), kAggregator.end(), program_id) != kAggregator.end() ||
         std::find(kReadPrograms.begin(), kReadPrograms.end(), program_id) != kReadPrograms.end();
}

// Has no effect on R6. The swap check asks this separately, to decide which unread programs may
// have the wallet's signature.
bool swap_router(const tx::PublicKey& program_id) {
  return std::find(kRouters.begin(), kRouters.end(), program_id) != kRouters.end();
}

namespace rules {

// parsed::Other can also carry an instruction of a recognised program; its program field then
// differs from Program::Other and nothing is reported here.
void Walk::on(const parsed::Other& other) {
  if (other.program == parsed::Program::Other) other_program(ix_->program_id);
}

// A program the rules do not read: an unknown one is named once, with every
// account any of its instructions writes.
void Walk::other_program(const tx::PublicKey& id) {
  if (known_program(id)) return;
  // try_emplace keeps an existing entry, so instructions of programs A, B, A leave two entries,
  // with A's holding the writable accounts of both its instructions. unknown_order_ keeps the
  // order of first appearance for the findings.
  auto [it, first] = unknown_.try_emplace(id);
  if (first) unknown_order_.push_back(id);
  for (const auto& a : ix_->accounts) {
    if (a.is_writable) it->second.insert(format::shorten_address(a.pubkey.text()));
  }
}

// Must run after the last instruction is walked, because a later one can still add writable
// accounts to a program already met.
void Walk::finish_unknown() {
  for (const auto& id : unknown_order_) {
    const auto& writable = unknown_.at(id);
    std::string list;
    for (const auto& w : writable) list += (list.empty() ? "" : ", ") + w;
    if (list.empty()) list = "none";
    found_.push_back({{"Unknown program ", full(id), ": TARN can't tell what this does. Writable accounts: ", list, "."},
                      "R6",
                      kAcknowledge});
  }
}

// The level turns on who gets the buffer's SOL: the wallet itself needs an acknowledgement,
// another key blocks. A spill account that could not be read is not equal to the wallet, so it
// blocks too.
void Walk::on(const parsed::loader::Upgrade& u) {
  if (u.authority != w_) return;
  add({"Upgrades program ", brief(u.program), " with the code in buffer ", brief(u.buffer),
       " and sends the buffer's SOL to ", full(u.spill), "."},
      "R18", u.spill == w_ ? kAcknowledge : kBlock);
}

void Walk::on(const parsed::loader::Close& c) {
  if (c.authority != w_) return;
  add({"Closes ", brief(c.account), " of the upgradeable loader and sends its SOL to ", full(c.recipient), "."}, "R18",
      c.recipient == w_ ? kAcknowledge : kBlock);
}

void Walk::on(const parsed::loader::ExtendProgram& e) {
  if (e.payer != w_) return;
  // A byte count that could not be read is shown as 0; the finding is still raised.
  add({"Extends program ", brief(e.program), " by ", std::to_string(e.additional_bytes.value_or(0)),
       " bytes, paid by this wallet."},
      "R18", kAcknowledge);
}

void Walk::on(const parsed::loader::ExtendProgramChecked& e) {
  if (e.payer != w_ && e.authority != w_) return;
  add({"Extends program ", brief(e.program), " by ", std::to_string(e.additional_bytes.value_or(0)),
       " bytes, paid by this wallet."},
      "R18", kAcknowledge);
}

// An empty next key means the authority is removed for good, which blocks just as a handover to
// another key does. Keeping the authority with the wallet gives no finding.
void Walk::hand_upgrade_authority(const Key& account, const Key& current, const Key& next) {
  if (current != w_ || next == w_) return;
  add({"Hands the upgrade authority of ", brief(account), " to ",
       next ? FindingText::Part(full(next)) : FindingText::Part("nobody (makes it immutable)"), "."},
      "R18", kBlock);
}

// A lookup table the wallet holds the authority of.
void Walk::on(const parsed::lookup_table::Freeze& f) {
  // R18 is not among the rules the swap check accounts for, so in a swap even this acknowledgement
  // refuses the transaction.
  if (f.authority != w_) return;
  add({"Freezes lookup table ", brief(f.table), ": it can never be changed again."}, "R18", kAcknowledge);
}

void Walk::on(const parsed::lookup_table::Deactivate& d) {
  if (d.authority != w_) return;
  add({"Deactivates lookup table ", brief(d.table), ": it can only be closed afterwards."}, "R18", kAcknowledge);
}

// Follows the same recipient rule as the loader's Close: SOL returning to the wallet is
// acknowledged, SOL going elsewhere blocks.
void Walk::on(const parsed::lookup_table::Close& c) {
  if (c.authority != w_) return;
  add({"Closes lookup table ", brief(c.table), " and sends its SOL to ", full(c.recipient), "."}, "R18",
      c.recipient == w_ ? kAcknowledge : kBlock);
}

}  // namespace rules

}  // namespace tarn_core::txcheck
