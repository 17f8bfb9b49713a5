// Rules of programs and loaders: programs the wallet cannot read, programs
// upgraded, closed, extended or handed over by the wallet, and the lookup
// tables it holds.
#include <algorithm>
#include <array>
#include <string>

#include "core/inspect/rules.hpp"
#include "core/model/format.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

namespace {

constexpr tx::PublicKey kLookupTable = tx::PublicKey::known(kLookupTableProgram);

constexpr std::array<tx::PublicKey, 13> kKnownPrograms = {
    tx::ids::kSystemProgram,
    tx::ids::kComputeBudgetProgram,
    tx::ids::kTokenProgram,
    tx::ids::kToken2022Program,
    tx::ids::kAssociatedTokenProgram,
    tx::ids::kMemoProgram,
    tx::ids::kMemoV1Program,
    tx::ids::kStakeProgram,
    tx::ids::kUpgradeableLoaderProgram,
    kLookupTable,
    tx::ids::kJupiterV6Program,
    tx::PublicKey("JUP4Fb2cqiRUcaTHdrPC8h2gNsA2ETXiPDD33WcGuJB"),
    tx::PublicKey("JUP3c2Uh3WA4Ng34tw6kPd2G4C5BB21Xo36Je1s32Ph"),
};

}  // namespace

bool known_program(const tx::PublicKey& program_id) {
  return std::find(kKnownPrograms.begin(), kKnownPrograms.end(), program_id) != kKnownPrograms.end();
}

namespace rules {

Program program_of(const tx::PublicKey& id) {
  struct Known {
    tx::PublicKey id;
    Program kind;
  };
  // The most common first.
  static constexpr std::array<Known, 11> kRead = {{
      {tx::ids::kSystemProgram, Program::System},
      {tx::ids::kComputeBudgetProgram, Program::ComputeBudget},
      {tx::ids::kTokenProgram, Program::Token},
      {tx::ids::kToken2022Program, Program::Token},
      {tx::ids::kAssociatedTokenProgram, Program::AssociatedToken},
      {tx::ids::kStakeProgram, Program::Stake},
      {tx::ids::kUpgradeableLoaderProgram, Program::Loader},
      {kLookupTable, Program::LookupTable},
      {tx::ids::kEd25519Program, Program::Precompile},
      {tx::ids::kSecp256k1Program, Program::Precompile},
      {tx::ids::kSecp256r1Program, Program::Precompile},
  }};
  for (const auto& k : kRead) {
    if (k.id == id) return k.kind;
  }
  return Program::Other;
}

// A program the rules do not read: an unknown one is named once, with every
// account any of its instructions writes.
void Walk::other_program(const tx::PublicKey& id) {
  if (known_program(id)) return;
  auto [it, first] = unknown_.try_emplace(id);
  if (first) unknown_order_.push_back(id);
  for (const auto& a : ix_->accounts) {
    if (a.is_writable) it->second.insert(format::shorten_address(a.pubkey.text()));
  }
}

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

void Walk::loader(std::uint32_t tag) {
  switch (tag) {
    case 3:  // Upgrade: programdata, program, buffer, spill, rent, clock, authority
      if (acct(6) != w_) return;
      add({"Upgrades program ", brief(acct(1)), " with the code in buffer ", brief(acct(2)),
           " and sends the buffer's SOL to ", full(acct(3)), "."},
          "R18", acct(3) == w_ ? kAcknowledge : kBlock);
      return;
    case 5:  // Close: account, recipient, authority, program
      if (acct(2) != w_) return;
      add({"Closes ", brief(acct(0)), " of the upgradeable loader and sends its SOL to ", full(acct(1)), "."}, "R18",
          acct(1) == w_ ? kAcknowledge : kBlock);
      return;
    case 6:  // ExtendProgram: programdata, program, system, payer
    case 9:  // ExtendProgramChecked: programdata, program, authority, system, payer
      if (acct(tag == 6 ? 3 : 4) == w_ || (tag == 9 && acct(2) == w_)) {
        add({"Extends program ", brief(acct(1)), " by ", std::to_string(u32_at(data(), 4).value_or(0)),
             " bytes, paid by this wallet."},
            "R18", kAcknowledge);
      }
      return;
    case 4:
    case 7: break;
    default: return;
  }
  if (acct(1) != w_) return;
  if (ix_->accounts.size() >= 3 && acct(2) == w_) return;
  add({"Hands the upgrade authority of ", brief(acct(0)), " to ",
       acct(2) ? FindingText::Part(full(acct(2))) : FindingText::Part("nobody (makes it immutable)"), "."},
      "R18", kBlock);
}

// A lookup table the wallet holds the authority of (acct 1).
void Walk::lookup_table(std::uint32_t tag) {
  if (acct(1) != w_) return;
  switch (tag) {
    case 1:
      add({"Freezes lookup table ", brief(acct(0)), ": it can never be changed again."}, "R18", kAcknowledge);
      return;
    case 3:
      add({"Deactivates lookup table ", brief(acct(0)), ": it can only be closed afterwards."}, "R18", kAcknowledge);
      return;
    case 4:  // table, authority, recipient
      add({"Closes lookup table ", brief(acct(0)), " and sends its SOL to ", full(acct(2)), "."}, "R18",
          acct(2) == w_ ? kAcknowledge : kBlock);
      return;
    default: return;
  }
}

}  // namespace rules

}  // namespace tarn_core::txcheck
