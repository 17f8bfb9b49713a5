// Rules of authorities: a token account's owner or a mint's authorities
// handed over, approvals, withheld fees withdrawn, stake and nonce
// authorities, and the wallet account's own owner and size.
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/inspect/rules.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::txcheck::rules {

namespace {

// No real balance comes near this: an approval this large is unlimited in effect.
constexpr std::uint64_t kNearAllBits = std::uint64_t{1} << 63;
constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

// The authority a token SetAuthority hands over, by its authority type.
std::string authority_name(std::uint8_t type) {
  static constexpr std::array<std::string_view, 18> kNames = {
      "mint authority",
      "freeze authority",
      "ownership",
      "close authority",
      "transfer-fee authority",
      "withheld-fee withdraw authority",
      "close authority",
      "interest-rate authority",
      "permanent delegate",
      "confidential-transfer authority",
      "transfer-hook authority",
      "confidential transfer-fee authority",
      "metadata-pointer authority",
      "group-pointer authority",
      "group-member-pointer authority",
      "scaled-amount authority",
      "pause authority",
      "permissioned-burn authority",
  };
  if (type < kNames.size()) return std::string(kNames[type]);
  return "authority type " + std::to_string(type);
}

}  // namespace

namespace {

// The account an instruction sets up and the authority it names over it;
// nothing for every other instruction.
struct SetUp {
  const Key* account = nullptr;
  const Key* authority = nullptr;
  SetUp operator()(const parsed::token::InitializeAccount& i) const { return {&i.account, &i.owner}; }
  SetUp operator()(const parsed::token::InitializeAccount2& i) const { return {&i.account, &i.owner}; }
  SetUp operator()(const parsed::token::InitializeAccount3& i) const { return {&i.account, &i.owner}; }
  SetUp operator()(const parsed::token::InitializeMint& i) const { return {&i.mint, &i.mint_authority}; }
  SetUp operator()(const parsed::token::InitializeMint2& i) const { return {&i.mint, &i.mint_authority}; }
  SetUp operator()(const parsed::stake::Initialize& i) const { return {&i.stake, &i.withdrawer}; }
  SetUp operator()(const parsed::stake::InitializeChecked& i) const { return {&i.stake, &i.withdrawer}; }
  SetUp operator()(const parsed::system::InitializeNonce& i) const { return {&i.nonce, &i.authority}; }
  // The associated token account of the wallet.
  SetUp operator()(const parsed::associated_token::Create& i) const { return {&i.account, &i.owner}; }
  template <class Instruction>
  SetUp operator()(const Instruction&) const {
    return {};
  }
};

}  // namespace

std::set<Key> wallet_initialised(const std::vector<parsed::Typed>& typed, const Me& w) {
  std::set<Key> out;
  for (const parsed::Typed& t : typed) {
    const SetUp set_up = std::visit(SetUp{}, t);
    if (set_up.account && *set_up.account && *set_up.authority == w) out.insert(*set_up.account);
  }
  return out;
}

void Walk::approve(const Key& source, const Key& delegate, const Key& owner, const parsed::Amount& amount_read) {
  if (owner != w_) return;
  const std::uint64_t amount = amount_read.value_or(0);
  // A failed or empty read only leaves the balance unknown.
  std::optional<std::uint64_t> balance;
  if (fetch_ && source) {
    if (auto account = fetch_(*source); account && account->has_value()) {
      if (auto token = tx::read_token_account((*account)->owner, (*account)->data)) balance = token->amount;
    }
  }
  const bool whole = amount >= kNearAllBits || (balance && *balance > 0 && *balance <= amount);
  if (ctx_.block_infinite_approve && whole) {
    add({"Approves ", full(delegate), " to spend all tokens in ", brief(source), " (amount ",
         amount == kAllBits ? std::string("unlimited") : std::to_string(amount), ")."},
        "R2a", kBlock);
  } else if (delegate != w_) {
    add({"Approves ", full(delegate), " to spend up to ", std::to_string(amount), " raw units from ", brief(source),
         "."},
        "R2b", kAcknowledge);
  }
}

void Walk::on(const parsed::token::SetAuthority& s) {
  if (!s.authority_type || s.current_authority != w_) return;
  const Key& next = s.new_authority;
  if (next == w_) return;
  const std::uint8_t type = *s.authority_type;
  // Owner and close authority belong to token accounts; every other type to a mint.
  const bool account = type == tx::kAuthorityAccountOwner || type == tx::kAuthorityCloseAccount;
  const char* of = account ? " of token account " : " of mint ";
  // Given up, the power goes to nobody: the wallet drops what it held, as a
  // mint's maker does to fix its supply.
  if (s.given_up) {
    if (account) {
      add({"Removes the ", authority_name(type), of, brief(s.account), "."}, "R1", kAcknowledge);
    } else {
      add({"Gives up the ", authority_name(type), of, brief(s.account), " for good: no key will hold it again."},
          "R1", kAcknowledge);
    }
    return;
  }
  // Another key that mints only dilutes the supply; it takes nothing the wallet holds.
  if (next && type == tx::kAuthorityMintTokens) {
    add({"Hands mint authority of mint ", brief(s.account), " to ", full(next),
         ": that key, not this wallet, can then mint more of this token."},
        "R1", kAcknowledge);
    return;
  }
  add({"Hands ", authority_name(type), of, brief(s.account), " to ",
       next ? FindingText::Part(full(next)) : FindingText::Part("nobody"), "."},
      "R1", kBlock);
}

void Walk::withdraw_withheld(const Key& mint, const Key& destination, const Key& authority) {
  if (authority != w_) return;
  if (token_account_owner(destination) == w_) return;
  add({"Withdraws the withheld transfer fees of mint ", brief(mint), " to ", full(destination), "."}, "R1", kBlock);
}

// Initialising names the withdrawer of a stake account the wallet just funded.
void Walk::on(const parsed::stake::Initialize& s) {
  if (funded_.count(s.stake) != 0) hand_stake(s.withdrawer, "Hands stake authority to ");
}

void Walk::on(const parsed::stake::InitializeChecked& s) {
  if (funded_.count(s.stake) != 0) hand_stake(s.withdrawer, "Hands stake authority to ");
}

void Walk::on(const parsed::stake::Authorize& s) {
  if (s.authority == w_) hand_stake(s.new_authority, "Hands stake authority to ");
}

void Walk::on(const parsed::stake::AuthorizeWithSeed& s) {
  if (s.base == w_) hand_stake(s.new_authority, "Hands stake authority (with seed) to ");
}

// The two checked forms put the signing authority and the clock in each
// other's places; the wallet in either place is read as the wallet handing
// its stake on, so that a message built for the other form is not let by.
void Walk::on(const parsed::stake::AuthorizeChecked& s) {
  if (s.authority == w_ || s.clock == w_) hand_stake(s.new_authority, "Hands stake authority to ");
}

void Walk::on(const parsed::stake::AuthorizeCheckedWithSeed& s) {
  if (s.base == w_ || s.clock == w_) hand_stake(s.new_authority, "Hands stake authority to ");
}

void Walk::on(const parsed::stake::Withdraw& s) {
  if (s.authority == w_ && s.to != w_) add({"Withdraws stake to ", full(s.to), "."}, "R5", kBlock);
}

void Walk::lockup(const Key& stake, const Key& authority) {
  if (authority == w_) {
    add({"Sets a lockup on stake account ", brief(stake), ": until it ends, only the lockup custodian can release it."},
        "R5b", kAcknowledge);
  }
}

void Walk::hand_stake(const Key& next, const char* what) {
  if (next != w_) add({what, full(next), "."}, "R5", kBlock);
}

// System Assign and Allocate.
void Walk::wallet_account_change(const Key& account) {
  if (account == w_) {
    add("Changes the owner or size of your wallet account (System Assign/Allocate). Drainers use this to take "
        "over a wallet.",
        "R4", kBlock);
  }
}

void Walk::wallet_account_change_with_seed(const Key& account, const Key& base) {
  if (account == w_ || base == w_) add("Assign/Allocate with seed on your wallet account.", "R4", kBlock);
}

// The System program's nonce accounts: advanced, withdrawn and handed over.
void Walk::on(const parsed::system::AdvanceNonce&) {
  if (position_ == 0 && ctx_.show_pending) {
    add("Durable nonce: this signed transaction never expires and can be submitted later.", "R13", kAcknowledge);
  }
}

void Walk::on(const parsed::system::WithdrawNonce& n) {
  if (n.authority == w_ && n.to != w_) add({"Withdraws your nonce account to ", full(n.to), "."}, "R5", kBlock);
}

void Walk::on(const parsed::system::AuthorizeNonce& n) {
  if (n.authority == w_ && n.new_authority != w_) {
    add({"Hands your nonce account authority to ", full(n.new_authority), "."}, "R5", kBlock);
  }
}

}  // namespace tarn_core::txcheck::rules
