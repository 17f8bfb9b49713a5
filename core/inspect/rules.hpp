#pragma once
// The walk of the vault's numbered rules over one resolved message, shared by
// the files of the rule families, as the decoders are one file per program:
// rules.cpp reads each instruction and hands it to its family;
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

#include "core/inspect/review.hpp"

namespace tarn_core::txcheck::rules {

// A key of an instruction or its data; absent when the instruction has fewer
// accounts or the data ends too early.
using Key = std::optional<tx::PublicKey>;

// The wallet the review is for. An absent key never is the wallet, also when
// the wallet's own text is not a key.
struct Me {
  Key key;
  [[gnu::always_inline]] friend bool operator==(const Key& k, const Me& me) { return k && me.key && *k == *me.key; }
};

inline FullKey full(const Key& k) { return FullKey{k}; }
inline ShortKey brief(const Key& k) { return ShortKey{k}; }

// The programs the rules read, told apart once per instruction.
enum class Program : std::uint8_t { Other, System, ComputeBudget, Token, AssociatedToken, Stake, Loader, LookupTable, Precompile };
Program program_of(const tx::PublicKey& id);

// Accounts this message sets up with the wallet as their authority: token
// accounts it owns, mints it mints, stake it withdraws, nonces it advances.
// Funding one of these hands nothing to anybody else.
std::set<Key> wallet_initialised(const ResolvedMessage& message, const Me& w);

// Walks the instructions once, collecting findings and the totals the
// whole-message rules need.
class Walk {
 public:
  Walk(const ReviewContext& ctx, const Me& w, const rpc::AccountFetch& fetch, std::vector<Finding>& out,
       std::set<Key> controlled)
      : ctx_(ctx), w_(w), fetch_(fetch), found_(out), controlled_(std::move(controlled)) {}

  void instruction(std::size_t position, const tx::Instruction& ix);
  void finish();

 private:
  // Account k of the current instruction; absent when it has fewer.
  Key acct(std::size_t k) const { return k < ix_->accounts.size() ? Key(ix_->accounts[k].pubkey) : std::nullopt; }
  const auto& data() const { return ix_->data; }
  void add(std::initializer_list<FindingText::Part> words, const char* rule, std::uint8_t level) {
    found_.emplace_back(words, rule, level);
  }
  void add(const char* words, const char* rule, std::uint8_t level) { found_.emplace_back(words, rule, level); }
  static std::uint64_t saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? ~std::uint64_t{0} : sum;
  }

  // Each program's instructions, handed to their families (rules.cpp).
  void token();
  void system(std::uint32_t tag, std::size_t position);

  // Authorities (rules_authorities.cpp).
  void approve(const Key& delegate, const Key& owner);
  void set_authority();
  void withdraw_withheld();
  void stake(std::uint32_t tag);
  void hand_stake(const Key& next, const char* what);
  void wallet_account_change(std::uint32_t tag);
  void nonce(std::uint32_t tag, std::size_t position);

  // Payees and amounts (rules_payees.cpp).
  void spend(std::uint64_t lamports) { spent_ = saturating(spent_, lamports); }
  void token_transfer(const Key& destination, const Key& authority);
  bool known_payee(const Key& key);
  Key lookalike(const Key& address);
  void burn();
  std::optional<std::uint8_t> mint_decimals(const Key& address);
  bool paid(const Key& address);
  Key token_account_owner(const Key& address);
  void close_token_account();
  void system_payment(std::uint32_t tag);
  void sol_transfer(const Key& recipient, std::uint64_t lamports);
  std::optional<std::size_t> after_seed() const;
  std::uint64_t create_with_seed_lamports() const;
  Key create_with_seed_owner() const;
  void fund_new_account(std::uint64_t lamports, const Key& owner);
  void finish_spending();

  // Programs and loaders (rules_programs.cpp).
  void other_program(const tx::PublicKey& id);
  void loader(std::uint32_t tag);
  void lookup_table(std::uint32_t tag);
  void finish_unknown();

  // Fees (rules_fees.cpp).
  void precompile(const tx::PublicKey& id);
  void compute_budget();
  void finish_fees();

  const ReviewContext& ctx_;
  const Me& w_;
  const rpc::AccountFetch& fetch_;
  std::vector<Finding>& found_;
  std::vector<std::uint32_t> contact_tails_;  // made when a payee is first compared
  const tx::Instruction* ix_ = nullptr;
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
