// The vault's numbered rules over a resolved message: what can hurt the
// wallet (authorities handed over, approvals, closes, drains, durable nonces,
// look-alike payees, unknown programs, spending and fee caps).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "core/tx/fees.hpp"
#include "core/model/format.hpp"
#include "core/tx/tx.hpp"
#include "core/inspect/review.hpp"

namespace tarn_core::txcheck {

namespace {

constexpr std::uint64_t kAllBits = ~std::uint64_t{0};
// No real balance comes near this: an approval this large is unlimited in effect.
constexpr std::uint64_t kNearAllBits = std::uint64_t{1} << 63;
constexpr double kCapSlack = 0.000000001;
constexpr std::uint64_t kFeeCapLamports = fees::kVaultMaxLamports;
// A token account's amount field: owner-readable bytes 64..71.
constexpr std::size_t kTokenAmountOffset = 64;
constexpr std::size_t kTokenOwnerOffset = 32;
// A mint: authority option and key, supply, then decimals and the initialised flag.
constexpr std::size_t kMintDecimalsOffset = 44;
constexpr std::size_t kMintSize = 82;
constexpr std::size_t kAccountTypeOffset = 165;
constexpr std::uint8_t kAccountTypeMint = 1;
constexpr std::size_t kLookalikeMin = 8;
constexpr std::size_t kLookalikeEnds = 4;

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

// A key of an instruction or its data; absent when the instruction has fewer
// accounts or the data ends too early.
using Key = std::optional<tx::PublicKey>;

// The wallet the review is for. An absent key never is the wallet, also when
// the wallet's own text is not a key.
struct Me {
  Key key;
  [[gnu::always_inline]] friend bool operator==(const Key& k, const Me& me) { return k && me.key && *k == *me.key; }
};

FullKey full(const Key& k) { return FullKey{k}; }
ShortKey brief(const Key& k) { return ShortKey{k}; }

// The last four Base58 characters of a key as one number (the key modulo
// 58^4): two keys end alike exactly when these are equal, and only then do
// the look-alike rules need the texts. Leading zero bytes and missing digits
// both write as '1', the digit zero, so short values pad the same way.
std::uint32_t base58_tail(const tx::PublicKey& key) {
  constexpr std::uint64_t kTail = 58u * 58u * 58u * 58u;
  // 2^64 modulo 58^4. Both factors below are under 2^24, so the sums stay
  // far inside 64 bits.
  constexpr std::uint64_t kWordStep = (~std::uint64_t{0} % kTail + 1) % kTail;
  std::uint64_t rest = 0;
  for (std::size_t i = 0; i < tx::PublicKey::kSize; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + i, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    rest = (rest * kWordStep + word % kTail) % kTail;
  }
  return static_cast<std::uint32_t>(rest);
}

std::string sol4(std::uint64_t lamports) {
  return format::fixed_decimal(format::lamports_as_sol(lamports), 4);
}

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The programs the rules read, told apart once per instruction.
enum class Program : std::uint8_t { Other, System, ComputeBudget, Token, AssociatedToken, Stake, Loader, LookupTable, Precompile };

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
bool is_token_owner(std::string_view owner) { return owner == tx::kTokenProgram || owner == tx::kToken2022Program; }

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

// Accounts this message sets up with the wallet as their authority: token
// accounts it owns, mints it mints, stake it withdraws, nonces it advances.
// Funding one of these hands nothing to anybody else.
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

// Walks the instructions once, collecting findings and the totals the
// whole-message rules need.
class Walk {
 public:
  Walk(const ReviewContext& ctx, const Me& w, const rpc::AccountFetch& fetch, std::vector<Finding>& out,
       std::set<Key> controlled)
      : ctx_(ctx), w_(w), fetch_(fetch), found_(out), controlled_(std::move(controlled)) {}

  void instruction(std::size_t position, const tx::Instruction& ix) {
    ix_ = &ix;
    const tx::PublicKey& id = ix.program_id;
    const Program program = program_of(id);
    if (program == Program::Precompile) {
      precompile_signatures_ = saturating(precompile_signatures_, fees::declared_signatures(id, ix.data));
    }
    if (program == Program::ComputeBudget) {
      compute_budget();
      return;
    }
    ++non_budget_;
    if (program == Program::Token) {
      if (!ix.data.empty()) token();
    } else if (program == Program::Stake || program == Program::System || program == Program::Loader ||
               program == Program::LookupTable) {
      auto tag = u32_at(ix.data, 0);
      if (!tag) return;
      if (program == Program::Stake) stake(*tag);
      if (program == Program::System) system(*tag, position);
      if (program == Program::Loader) loader(*tag);
      if (program == Program::LookupTable) lookup_table(*tag);
    } else if (!known_program(id)) {
      auto [it, first] = unknown_.try_emplace(id);
      if (first) unknown_order_.push_back(id);
      for (const auto& a : ix.accounts) {
        if (a.is_writable) it->second.insert(format::shorten_address(a.pubkey.text()));
      }
    }
  }

  void finish() {
    auto& out = found_;
    for (const auto& id : unknown_order_) {
      const auto& writable = unknown_.at(id);
      std::string list;
      for (const auto& w : writable) list += (list.empty() ? "" : ", ") + w;
      if (list.empty()) list = "none";
      out.push_back({{"Unknown program ", full(id), ": TARN can't tell what this does. Writable accounts: ", list, "."},
                     "R6",
                     kAcknowledge});
    }

    const double sol = format::lamports_as_sol(spent_);
    if (ctx_.max_sol_per_tx > 0 && sol > ctx_.max_sol_per_tx + kCapSlack) {
      out.push_back({"Vault rule: max " + format::shortest_decimal(ctx_.max_sol_per_tx) + " SOL per tx (this sends " +
                         format::fixed_decimal(sol, 4) + " SOL).",
                     "R7", kBlock});
    }

    std::uint64_t units = std::min<std::uint64_t>(std::uint64_t{non_budget_} * fees::kDefaultUnitsPerInstruction,
                                                  std::numeric_limits<std::uint32_t>::max());
    const std::uint32_t limit = limit_.value_or(static_cast<std::uint32_t>(units));
    // Signatures the precompiles declare are charged like the transaction's
    // own: enough of them drain the payer however low the priority fee is.
    const std::uint64_t fee = saturating(fees::priority_fee_lamports(limit, price_),
                                         fees::signature_fee_lamports(precompile_signatures_));
    const std::string paid = precompile_signatures_ == 0
                                 ? "Priority fee is " + sol4(fee) + " SOL"
                                 : "Priority fee and " + std::to_string(precompile_signatures_) +
                                       " precompile signatures cost " + sol4(fee) + " SOL";
    const std::uint64_t cap = ctx_.max_fee_lamports >= 1 && ctx_.max_fee_lamports < kFeeCapLamports
                                  ? ctx_.max_fee_lamports
                                  : kFeeCapLamports;
    if (fee > cap) {
      out.push_back({paid + " (" + std::to_string(price_) + " \u00b5-lamports/CU). The vault maximum is " + sol4(cap) +
                         " SOL.",
                     "R14b", kBlock});
    } else if (fee > ctx_.warn_fee_lamports) {
      out.push_back({paid + ".", "R14", kAcknowledge});
    }
  }

 private:
  // Account k of the current instruction; absent when it has fewer.
  Key acct(std::size_t k) const { return k < ix_->accounts.size() ? Key(ix_->accounts[k].pubkey) : std::nullopt; }
  const auto& data() const { return ix_->data; }
  void add(std::initializer_list<FindingText::Part> words, const char* rule, std::uint8_t level) {
    found_.emplace_back(words, rule, level);
  }
  void add(const char* words, const char* rule, std::uint8_t level) { found_.emplace_back(words, rule, level); }
  void spend(std::uint64_t lamports) { spent_ = saturating(spent_, lamports); }
  static std::uint64_t saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kAllBits : sum;
  }

  void compute_budget() {
    if (data().empty()) return;
    if (data()[0] == 2) {
      limit_ = u32_at(data(), 1);
    } else if (data()[0] == 3) {
      price_ = u64_at(data(), 1).value_or(0);
    }
  }

  void token() {
    switch (data()[0]) {
      case 3: return token_transfer(acct(1), acct(2));
      case 12: return token_transfer(acct(2), acct(3));
      case 26: return transfer_fee();
      case 4: return approve(acct(1), acct(2));
      case 13: return approve(acct(2), acct(3));
      case 6: return set_authority();
      case 8:
      case 15: return burn();
      case 9:
        if (acct(2) == w_ && acct(1) != w_) {
          add({"Closes token account ", brief(acct(0)), " and sends its SOL to ", full(acct(1)), "."}, "R3", kBlock);
        }
        return;
      default: return;
    }
  }

  void token_transfer(const Key& destination, const Key& authority) {
    if (auto c = lookalike(destination)) {
      add({"Token destination ", full(destination), " looks like your contact ", full(c), " but is a different address."},
          "R16", kAcknowledge);
    }
    if (authority != w_ || known_payee(destination)) return;
    add({"Token destination ", full(destination), " is an address you've never paid."}, "R16", kAcknowledge);
  }

  // The wallet itself, what this message sets up for it, people it paid, and
  // the token accounts of either are no new payee.
  bool known_payee(const Key& key) {
    if (key == w_ || controlled_.count(key) != 0 || paid(key)) return true;
    auto owner = token_account_owner(key);
    return owner && (owner == w_ || paid(owner));
  }

  // The first contact that looks like the address without being it. Texts
  // are made only for a contact whose last four characters match.
  Key lookalike(const Key& address) {
    if (!address || ctx_.contact_addresses.empty()) return std::nullopt;
    if (contact_tails_.empty()) {
      contact_tails_.reserve(ctx_.contact_addresses.size());
      for (const auto& c : ctx_.contact_addresses) contact_tails_.push_back(base58_tail(c));
    }
    const std::uint32_t tail = base58_tail(*address);
    std::optional<std::string> text;
    for (std::size_t i = 0; i < contact_tails_.size(); ++i) {
      const tx::PublicKey& contact = ctx_.contact_addresses[i];
      if (contact_tails_[i] != tail || contact == *address) continue;
      if (!text) text = address->text();
      if (lookalike_of(*text, {contact.text()})) return contact;
    }
    return std::nullopt;
  }

  // Burn and BurnChecked: account, mint, authority; the amount at offset 1,
  // and for BurnChecked the decimals after it.
  void burn() {
    if (acct(2) != w_) return;
    const std::uint64_t amount = u64_at(data(), 1).value_or(0);
    std::optional<std::uint8_t> decimals;
    if (data()[0] == 15 && data().size() > 9) {
      decimals = data()[9];
    } else {
      decimals = mint_decimals(acct(1));
    }
    const std::string shown =
        decimals ? format::format_ui_amount(amount, *decimals) + " tokens" : std::to_string(amount) + " raw units";
    add({"Burns ", shown, " of mint ", brief(acct(1)), " from token account ", brief(acct(0)),
         "; burned tokens are gone for good."},
        "R3", kAcknowledge);
  }

  // The decimals of an initialised mint, read through the fetch.
  std::optional<std::uint8_t> mint_decimals(const Key& address) {
    if (!fetch_ || !address) return std::nullopt;
    auto account = fetch_(*address);
    if (!account || !account->has_value() || !is_token_owner((*account)->owner)) return std::nullopt;
    const auto& d = (*account)->data;
    // A Token-2022 mint with extensions is longer and marks itself after the account size.
    const bool mint = d.size() == kMintSize || (d.size() > kAccountTypeOffset && d[kAccountTypeOffset] == kAccountTypeMint);
    if (!mint || d[kMintDecimalsOffset + 1] != 1) return std::nullopt;
    return d[kMintDecimalsOffset];
  }

  bool paid(const Key& address) {
    if (!address) return false;
    for (const auto& contact : ctx_.contact_addresses) {
      if (contact == *address) return true;
    }
    return ctx_.known_payee && ctx_.known_payee(*address);
  }

  // The owner of a token account, read through the fetch; nothing when it is
  // not a readable token account.
  Key token_account_owner(const Key& address) {
    if (!fetch_ || !address) return std::nullopt;
    auto account = fetch_(*address);
    if (!account || !account->has_value() || !is_token_owner((*account)->owner)) return std::nullopt;
    return key_in((*account)->data, kTokenOwnerOffset);
  }

  // Token-2022's transfer-fee instructions: a transfer with its fee, and the
  // withdrawals of withheld fees by their authority.
  void transfer_fee() {
    if (data().size() < 2) return;
    switch (data()[1]) {
      case 1: return token_transfer(acct(2), acct(3));  // source, mint, destination, authority
      case 2:                                           // mint, destination, authority
      case 3: {
        if (acct(2) != w_) return;
        if (token_account_owner(acct(1)) == w_) return;
        add({"Withdraws the withheld transfer fees of mint ", brief(acct(0)), " to ", full(acct(1)), "."}, "R1",
            kBlock);
        return;
      }
      default: return;
    }
  }

  void approve(const Key& delegate, const Key& owner) {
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

  void set_authority() {
    const auto& d = data();
    if (d.size() < 2 || acct(1) != w_) return;
    Key next;
    if (d.size() > 2 && d[2] == 1) next = key_in(d, 3);
    if (next == w_) return;
    // Owner and close authority belong to token accounts; every other type to a mint.
    const bool account = d[1] == 2 || d[1] == 3;
    add({"Hands ", authority_name(d[1]), account ? " of token account " : " of mint ", brief(acct(0)), " to ",
         next ? FindingText::Part(full(next)) : FindingText::Part("nobody"), "."},
        "R1", kBlock);
  }

  void stake(std::uint32_t tag) {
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

  void hand_stake(const Key& next, const char* what) {
    if (next != w_) add({what, full(next), "."}, "R5", kBlock);
  }

  void system(std::uint32_t tag, std::size_t position) {
    switch (tag) {
      case 0:
        if (acct(0) != w_) return;
        spend(u64_at(data(), 4).value_or(0));
        return fund_new_account(u64_at(data(), 4).value_or(0), key_in(data(), 20));
      case 2:
        if (acct(0) != w_) return;
        spend(u64_at(data(), 4).value_or(0));
        return sol_transfer(acct(1), u64_at(data(), 4).value_or(0));
      case 3:
        if (acct(0) != w_) return;
        spend(create_with_seed_lamports());
        return fund_new_account(create_with_seed_lamports(), create_with_seed_owner());
      case 11:
        // TransferWithSeed: from an account derived from the wallet as base,
        // which signs for it, to account 2.
        if (acct(0) != w_ && acct(1) != w_) return;
        spend(u64_at(data(), 4).value_or(0));
        return sol_transfer(acct(2), u64_at(data(), 4).value_or(0));
      case 1:
      case 8:
        if (acct(0) == w_) {
          add("Changes the owner or size of your wallet account (System Assign/Allocate). Drainers use this to take "
              "over a wallet.",
              "R4", kBlock);
        }
        return;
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
      case 9:
      case 10:
        if (acct(0) == w_ || acct(1) == w_) add("Assign/Allocate with seed on your wallet account.", "R4", kBlock);
        return;
      default: return;
    }
  }

  // SOL leaving the wallet: a look-alike of a contact, and a payee it never
  // paid, need the person's eye as token sends do.
  void sol_transfer(const Key& recipient, std::uint64_t lamports) {
    if (auto c = lookalike(recipient)) {
      add({"Recipient ", full(recipient), " looks like your contact ", full(c), " but is a different address."}, "R16",
          kAcknowledge);
    }
    if (known_payee(recipient)) return;
    add({"Sends ", SolAmount{lamports}, " SOL to ", full(recipient), ", an address you've never paid."}, "R16",
        kAcknowledge);
  }

  // CreateAccountWithSeed: tag, base key, seed (u64 length + bytes), then
  // the lamports, the space and the owner.
  std::optional<std::size_t> after_seed() const {
    auto seed_len = u64_at(data(), 36);
    if (!seed_len || *seed_len > data().size()) return std::nullopt;
    return 44 + static_cast<std::size_t>(*seed_len);
  }
  std::uint64_t create_with_seed_lamports() const {
    auto at = after_seed();
    return at ? u64_at(data(), *at).value_or(0) : 0;
  }
  Key create_with_seed_owner() const {
    auto at = after_seed();
    return at ? key_in(data(), *at + 16) : std::nullopt;
  }

  // The wallet pays for a new account (acct 1). Unless this message makes the
  // wallet its authority, the lamports belong to whoever holds the new key or
  // to the owning program.
  void fund_new_account(std::uint64_t lamports, const Key& owner) {
    const Key created = acct(1);
    funded_.insert(created);
    if (lamports == 0 || controlled_.count(created) != 0) return;
    add({"Funds new account ", full(created), " with ", SolAmount{lamports},
         " SOL; this wallet does not control it (owner ",
         owner ? FindingText::Part(full(owner)) : FindingText::Part("unreadable"), ")."},
        "R16", kAcknowledge);
  }

  void loader(std::uint32_t tag) {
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
  void lookup_table(std::uint32_t tag) {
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

}  // namespace

namespace {
// Little-endian, as every program's data is; read on each instruction the
// rules look at, so without a reader object.
template <class T>
std::optional<T> le_at(std::span<const std::uint8_t> data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < sizeof(T)) return std::nullopt;
  return bytes::load_le<T>(data.data() + offset);
}
}  // namespace

std::optional<std::uint32_t> u32_at(std::span<const std::uint8_t> data, std::size_t offset) {
  return le_at<std::uint32_t>(data, offset);
}

std::optional<std::uint64_t> u64_at(std::span<const std::uint8_t> data, std::size_t offset) {
  return le_at<std::uint64_t>(data, offset);
}

std::optional<tx::PublicKey> key_in(std::span<const std::uint8_t> data, std::size_t offset) {
  bytes::ByteReader r(data);
  if (!r.seek(offset)) return std::nullopt;
  auto key = r.pubkey();
  if (!key) return std::nullopt;
  return tx::PublicKey(*key);
}

bool known_program(const tx::PublicKey& program_id) {
  return std::find(kKnownPrograms.begin(), kKnownPrograms.end(), program_id) != kKnownPrograms.end();
}

std::optional<std::string> lookalike_of(std::string_view address, const std::vector<std::string>& contacts) {
  if (address.size() < kLookalikeMin) return std::nullopt;
  const auto head = address.substr(0, kLookalikeEnds);
  const auto tail = address.substr(address.size() - kLookalikeEnds);
  for (const auto& c : contacts) {
    if (c.size() < kLookalikeMin || c == address) continue;
    const std::string_view ch = std::string_view(c).substr(0, kLookalikeEnds);
    const std::string_view ct = std::string_view(c).substr(c.size() - kLookalikeEnds);
    // Addresses are ASCII; a byte-wise match on anything else would compare halves of characters.
    if (!ascii(ch) || !ascii(ct)) continue;
    if (ch == head && ct == tail) return c;
  }
  return std::nullopt;
}

std::vector<Finding> evaluate(const ResolvedMessage& message, const ReviewContext& ctx,
                              const rpc::AccountFetch& fetch) {
  std::vector<Finding> out;
  // Room for a finding per instruction and the few of the whole message.
  out.reserve(message.instructions.size() + 6);
  Me w{ctx.wallet};
  const auto& accounts = message.accounts;
  if (std::none_of(accounts.begin(), accounts.end(), [&](const ResolvedAccount& a) { return a.signer && Key(a.key) == w; })) {
    out.push_back({"This wallet is not a required signer on this transaction.", "SIGNER", kBlock});
  }
  const Key payer = accounts.empty() ? Key() : Key(accounts.front().key);
  if (payer != w) out.push_back({{"Fee payer is ", brief(payer), ", not this wallet."}, "FEE", kInfo});
  const auto others = std::count_if(accounts.begin(), accounts.end(),
                                    [&](const ResolvedAccount& a) { return a.signer && Key(a.key) != w; });
  if (others > 0) out.push_back({"Other signers: " + std::to_string(others) + ".", "SIGNERS", kInfo});

  Walk walk(ctx, w, fetch, out, wallet_initialised(message, w));
  for (std::size_t i = 0; i < message.instructions.size(); ++i) walk.instruction(i, message.instructions[i]);
  walk.finish();

  if (ctx.show_pending) {
    out.push_back({"Not checked yet by the vault: simulated balance changes (R8/R9), Token-2022 mint extensions (R12), "
                   "first-payee USD delay (R17), Jupiter destination owner (R19).",
                   "PENDING", kInfo});
  }
  return out;
}

}  // namespace tarn_core::txcheck
