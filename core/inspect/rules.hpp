#pragma once
// The walk of the vault's numbered rules over one resolved message, shared by
// the files of the rule families. The rules read each instruction's typed
// value (core/inspect/instructions/), never its bytes: rules.cpp parses the
// instructions once and hands each to its family;
// rules_authorities.cpp (authorities handed over, approvals, stake and nonce
// authorities, the wallet account's owner), rules_payees.cpp (payees, amounts,
// burns, closes and new accounts the wallet pays for), rules_programs.cpp
// (unknown programs, the upgradeable loader, lookup tables) and rules_fees.cpp
// (compute budget, precompile signatures and the fee caps).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/inspect/instructions/instructions.hpp"
#include "core/inspect/review.hpp"

namespace tarn_core::txcheck::rules {

namespace parsed = instructions;

// A key of an instruction or its data; absent when the instruction has fewer
// accounts or the data ends too early.
using Key = parsed::Key;

// The wallet the review is for. An absent key never is the wallet, also when
// the wallet's own text is not a key.
struct Me {
  Key key;
  [[gnu::always_inline]] friend bool operator==(const Key& k, const Me& me) { return k && me.key && *k == *me.key; }
};

inline FullKey full(const Key& k) { return FullKey{k}; }
inline ShortKey brief(const Key& k) { return ShortKey{k}; }

// Accounts this message sets up with the wallet as their authority: token
// accounts it owns, mints it mints, stake it withdraws, nonces it advances.
// Funding one of these hands nothing to anybody else.
std::set<Key> wallet_initialised(const std::vector<parsed::Typed>& typed, const Me& w);

// Walks the instructions once, each read through its typed value, collecting
// findings and the totals the whole-message rules need.
class Walk {
 public:
  Walk(const ReviewContext& ctx, const Me& w, const rpc::AccountFetch& fetch, std::vector<Finding>& out,
       std::set<Key> controlled)
      : ctx_(ctx), w_(w), fetch_(fetch), found_(out), controlled_(std::move(controlled)) {}

  void instruction(std::size_t position, const tx::Instruction& ix, const parsed::Typed& typed);
  void finish();

 private:
  void add(std::initializer_list<FindingText::Part> words, const char* rule, std::uint8_t level) {
    found_.emplace_back(words, rule, level);
  }
  void add(const char* words, const char* rule, std::uint8_t level) { found_.emplace_back(words, rule, level); }
  static std::uint64_t saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? ~std::uint64_t{0} : sum;
  }

  // Instructions no rule reads.
  template <class Instruction>
  void on(const Instruction&) {}

  // Authorities (rules_authorities.cpp).
  void on(const parsed::token::Approve& a) { approve(a.source, a.delegate, a.owner, a.amount); }
  void on(const parsed::token::ApproveChecked& a) { approve(a.source, a.delegate, a.owner, a.amount); }
  void approve(const Key& source, const Key& delegate, const Key& owner, const parsed::Amount& amount);
  void on(const parsed::token::SetAuthority& s);
  void on(const parsed::token::WithdrawWithheldTokensFromMint& w) { withdraw_withheld(w.mint, w.destination, w.authority); }
  void on(const parsed::token::WithdrawWithheldTokensFromAccounts& w) {
    withdraw_withheld(w.mint, w.destination, w.authority);
  }
  void withdraw_withheld(const Key& mint, const Key& destination, const Key& authority);
  void on(const parsed::stake::Initialize& s);
  void on(const parsed::stake::InitializeChecked& s);
  void on(const parsed::stake::Authorize& s);
  void on(const parsed::stake::AuthorizeWithSeed& s);
  void on(const parsed::stake::AuthorizeChecked& s);
  void on(const parsed::stake::AuthorizeCheckedWithSeed& s);
  void on(const parsed::stake::Withdraw& s);
  void on(const parsed::stake::SetLockup& s) { lockup(s.stake, s.authority); }
  void on(const parsed::stake::SetLockupChecked& s) { lockup(s.stake, s.authority); }
  void lockup(const Key& stake, const Key& authority);
  void hand_stake(const Key& next, const char* what);
  void on(const parsed::system::Assign& a) { wallet_account_change(a.account); }
  void on(const parsed::system::Allocate& a) { wallet_account_change(a.account); }
  void wallet_account_change(const Key& account);
  void on(const parsed::system::AllocateWithSeed& a) { wallet_account_change_with_seed(a.account, a.base); }
  void on(const parsed::system::AssignWithSeed& a) { wallet_account_change_with_seed(a.account, a.base); }
  void wallet_account_change_with_seed(const Key& account, const Key& base);
  void on(const parsed::system::AdvanceNonce&);
  void on(const parsed::system::WithdrawNonce& n);
  void on(const parsed::system::AuthorizeNonce& n);

  // Payees and amounts (rules_payees.cpp).
  void spend(std::uint64_t lamports) { spent_ = saturating(spent_, lamports); }
  void on(const parsed::token::Transfer& t) { token_transfer(t.destination, t.authority); }
  void on(const parsed::token::TransferChecked& t) { token_transfer(t.destination, t.authority); }
  void on(const parsed::token::TransferCheckedWithFee& t) { token_transfer(t.destination, t.authority); }
  void token_transfer(const Key& destination, const Key& authority);
  bool known_payee(const Key& key);
  Key lookalike(const Key& address);
  void on(const parsed::token::Burn& b) { burn(b.account, b.mint, b.authority, b.amount, std::nullopt); }
  void on(const parsed::token::BurnChecked& b) { burn(b.account, b.mint, b.authority, b.amount, b.decimals); }
  void burn(const Key& account, const Key& mint, const Key& authority, const parsed::Amount& amount,
            parsed::Decimals decimals);
  std::optional<std::uint8_t> mint_decimals(const Key& address);
  bool paid(const Key& address);
  Key token_account_owner(const Key& address);
  void on(const parsed::token::CloseAccount& c);
  void on(const parsed::system::CreateAccount& c);
  void on(const parsed::system::CreateAccountWithSeed& c);
  void on(const parsed::system::Transfer& t);
  void on(const parsed::system::TransferWithSeed& t);
  void sol_transfer(const Key& recipient, std::uint64_t lamports);
  void fund_new_account(const Key& created, std::uint64_t lamports, const Key& owner);
  void finish_spending();

  // Programs and loaders (rules_programs.cpp).
  void on(const parsed::Other& other);
  void other_program(const tx::PublicKey& id);
  void on(const parsed::loader::Upgrade& u);
  void on(const parsed::loader::Close& c);
  void on(const parsed::loader::ExtendProgram& e);
  void on(const parsed::loader::ExtendProgramChecked& e);
  void on(const parsed::loader::SetAuthority& s) { hand_upgrade_authority(s.account, s.current_authority, s.new_authority); }
  void on(const parsed::loader::SetAuthorityChecked& s) {
    hand_upgrade_authority(s.account, s.current_authority, s.new_authority);
  }
  void hand_upgrade_authority(const Key& account, const Key& current, const Key& next);
  void on(const parsed::lookup_table::Freeze& f);
  void on(const parsed::lookup_table::Deactivate& d);
  void on(const parsed::lookup_table::Close& c);
  void finish_unknown();

  // Fees (rules_fees.cpp).
  void on(const parsed::precompile::Verify& v);
  void on(const parsed::compute_budget::SetComputeUnitLimit& l);
  void on(const parsed::compute_budget::SetComputeUnitPrice& p);
  void finish_fees();

  const ReviewContext& ctx_;
  const Me& w_;
  const rpc::AccountFetch& fetch_;
  std::vector<Finding>& found_;
  std::vector<std::uint32_t> contact_tails_;  // made when a payee is first compared
  const tx::Instruction* ix_ = nullptr;
  std::size_t position_ = 0;
  std::optional<std::uint32_t> limit_;
  std::uint64_t price_ = 0;
  std::size_t non_budget_ = 0;
  std::uint64_t spent_ = 0;
  std::uint64_t precompile_signatures_ = 0;
  std::set<Key> controlled_;
  std::set<Key> funded_;  // new accounts the wallet paid for
  std::vector<tx::PublicKey> unknown_order_;
  std::map<tx::PublicKey, std::set<std::string>> unknown_;
};

}  // namespace tarn_core::txcheck::rules
