// Rules of authorities: a token account's owner or a mint's authorities
// handed over, approvals, withheld fees withdrawn, stake and nonce
// authorities, and the wallet account's own owner and size.
#include <array>
#include <string>
#include <string_view>

#include "core/inspect/rules.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::txcheck::rules {

namespace {

// No real balance comes near this: an approval this large is unlimited in effect.
constexpr std::uint64_t kNearAllBits = std::uint64_t{1} << 63;
constexpr std::uint64_t kAllBits = ~std::uint64_t{0};
// A token account's amount field: owner-readable bytes 64..71.
constexpr std::size_t kTokenAmountOffset = 64;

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

std::set<Key> wallet_initialised(const ResolvedMessage& message, const Me& w) {
  std::set<Key> out;
  for (const auto& ix : message.instructions) {
    if (ix.accounts.empty()) continue;
    const auto& d = ix.data;
    const Program program = program_of(ix.program_id);
    Key authority;
    if (program == Program::Token && !d.empty()) {
      if (d[0] == 1 && ix.accounts.size() > 2) authority = ix.accounts[2].pubkey;  // account, mint, owner
      if (d[0] == 16 || d[0] == 18) authority = key_in(d, 1);                      // owner in the data
      if (d[0] == 0 || d[0] == 20) authority = key_in(d, 2);                       // decimals, mint authority
    } else if (program == Program::Stake) {
      auto tag = u32_at(d, 0);
      if (tag == 0u) authority = key_in(d, 36);  // staker, withdrawer
      if (tag == 9u && ix.accounts.size() > 3) authority = ix.accounts[3].pubkey;
    } else if (program == Program::System) {
      if (u32_at(d, 0) == 6u) authority = key_in(d, 4);  // InitializeNonceAccount
    }
    if (authority == w) out.insert(ix.accounts[0].pubkey);
    // The associated token account of the wallet: payer, account, owner, mint.
    if (program == Program::AssociatedToken && ix.accounts.size() > 2 && Key(ix.accounts[2].pubkey) == w) {
      out.insert(ix.accounts[1].pubkey);
    }
  }
  return out;
}

void Walk::approve(const Key& delegate, const Key& owner) {
  if (owner != w_) return;
  const Key source = acct(0);
  const std::uint64_t amount = u64_at(data(), 1).value_or(0);
  // A failed or empty read only leaves the balance unknown.
  std::optional<std::uint64_t> balance;
  if (fetch_ && source) {
    if (auto account = fetch_(*source); account && account->has_value()) {
      balance = u64_at((*account)->data, kTokenAmountOffset);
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

// SetAuthority: account or mint, its current authority; the authority type
// and the new authority, none or a key, in the data.
void Walk::set_authority() {
  const auto& d = data();
  if (d.size() < 2 || acct(1) != w_) return;
  const bool renounced = d.size() > 2 && d[2] == 0;
  Key next;
  if (d.size() > 2 && d[2] == 1) next = key_in(d, 3);
  if (next == w_) return;
  const std::uint8_t type = d[1];
  // Owner and close authority belong to token accounts; every other type to a mint.
  const bool account = type == tx::kAuthorityAccountOwner || type == tx::kAuthorityCloseAccount;
  const char* of = account ? " of token account " : " of mint ";
  // Given up, the power goes to nobody: the wallet drops what it held, as a
  // mint's maker does to fix its supply.
  if (renounced) {
    if (account) {
      add({"Removes the ", authority_name(type), of, brief(acct(0)), "."}, "R1", kAcknowledge);
    } else {
      add({"Gives up the ", authority_name(type), of, brief(acct(0)), " for good: no key will hold it again."}, "R1",
          kAcknowledge);
    }
    return;
  }
  // Another key that mints only dilutes the supply; it takes nothing the wallet holds.
  if (next && type == tx::kAuthorityMintTokens) {
    add({"Hands mint authority of mint ", brief(acct(0)), " to ", full(next),
         ": that key, not this wallet, can then mint more of this token."},
        "R1", kAcknowledge);
    return;
  }
  add({"Hands ", authority_name(type), of, brief(acct(0)), " to ",
       next ? FindingText::Part(full(next)) : FindingText::Part("nobody"), "."},
      "R1", kBlock);
}

// WithdrawWithheldTokensFromMint and ...FromAccounts: mint, destination,
// authority.
void Walk::withdraw_withheld() {
  if (acct(2) != w_) return;
  if (token_account_owner(acct(1)) == w_) return;
  add({"Withdraws the withheld transfer fees of mint ", brief(acct(0)), " to ", full(acct(1)), "."}, "R1", kBlock);
}

void Walk::stake(std::uint32_t tag) {
  switch (tag) {
    case 0:
      // Initialize names the withdrawer of a stake account the wallet just funded.
      if (funded_.count(acct(0)) != 0) hand_stake(key_in(data(), 36), "Hands stake authority to ");
      return;
    case 9:
      if (funded_.count(acct(0)) != 0) hand_stake(acct(3), "Hands stake authority to ");
      return;
    case 1:
      if (acct(2) == w_) hand_stake(key_in(data(), 4), "Hands stake authority to ");
      return;
    case 4:
      if (acct(4) == w_ && acct(1) != w_) add({"Withdraws stake to ", full(acct(1)), "."}, "R5", kBlock);
      return;
    case 6:
    case 12:
      if (acct(1) == w_) {
        add({"Sets a lockup on stake account ", brief(acct(0)),
             ": until it ends, only the lockup custodian can release it."},
            "R5b", kAcknowledge);
      }
      return;
    case 8:
      if (acct(1) == w_) hand_stake(key_in(data(), 4), "Hands stake authority (with seed) to ");
      return;
    case 10:
    case 11:
      if (acct(2) == w_ || acct(1) == w_) hand_stake(acct(3), "Hands stake authority to ");
      return;
    default: return;
  }
}

void Walk::hand_stake(const Key& next, const char* what) {
  if (next != w_) add({what, full(next), "."}, "R5", kBlock);
}

// System Assign and Allocate (1, 8), and their forms with a seed (9, 10).
void Walk::wallet_account_change(std::uint32_t tag) {
  if (tag == 1 || tag == 8) {
    if (acct(0) == w_) {
      add("Changes the owner or size of your wallet account (System Assign/Allocate). Drainers use this to take "
          "over a wallet.",
          "R4", kBlock);
    }
    return;
  }
  if (acct(0) == w_ || acct(1) == w_) add("Assign/Allocate with seed on your wallet account.", "R4", kBlock);
}

// The System program's nonce accounts: advanced (4), withdrawn (5) and
// handed over (7).
void Walk::nonce(std::uint32_t tag, std::size_t position) {
  switch (tag) {
    case 4:
      if (position == 0 && ctx_.show_pending) {
        add("Durable nonce: this signed transaction never expires and can be submitted later.", "R13", kAcknowledge);
      }
      return;
    case 5:
      if (acct(4) == w_ && acct(1) != w_) add({"Withdraws your nonce account to ", full(acct(1)), "."}, "R5", kBlock);
      return;
    case 7:
      if (acct(1) == w_) {
        const Key next = key_in(data(), 4);
        if (next != w_) add({"Hands your nonce account authority to ", full(next), "."}, "R5", kBlock);
      }
      return;
    default: return;
  }
}

}  // namespace tarn_core::txcheck::rules
