// The vault's numbered rules over a resolved message: what can hurt the
// wallet (authorities handed over, approvals, closes, drains, durable nonces,
// look-alike payees, unknown programs, spending and fee caps).
#include <algorithm>
#include <array>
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
constexpr double kLamportsPerSol = 1'000'000'000.0;
constexpr double kCapSlack = 0.000000001;
constexpr std::uint64_t kFeeCapLamports = fees::kVaultMaxLamports;
// A token account's amount field: owner-readable bytes 64..71.
constexpr std::size_t kTokenAmountOffset = 64;
constexpr std::size_t kLookalikeMin = 8;
constexpr std::size_t kLookalikeEnds = 4;

constexpr std::array<std::string_view, 13> kKnownPrograms = {
    tx::kSystemProgram,
    tx::kComputeBudgetProgram,
    tx::kTokenProgram,
    tx::kToken2022Program,
    tx::kAssociatedTokenProgram,
    tx::kMemoProgram,
    tx::kMemoV1Program,
    tx::kStakeProgram,
    tx::kUpgradeableLoaderProgram,
    kLookupTableProgram,
    tx::kJupiterV6Program,
    "JUP4Fb2cqiRUcaTHdrPC8h2gNsA2ETXiPDD33WcGuJB",
    "JUP3c2Uh3WA4Ng34tw6kPd2G4C5BB21Xo36Je1s32Ph",
};

std::string sol4(std::uint64_t lamports) {
  return format::fixed_decimal(static_cast<double>(lamports) / kLamportsPerSol, 4);
}

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Walks the instructions once, collecting findings and the totals the
// whole-message rules need.
class Walk {
 public:
  Walk(const ReviewContext& ctx, const rpc::AccountFetch& fetch) : ctx_(ctx), w_(ctx.wallet), fetch_(fetch) {}

  void instruction(std::size_t position, const tx::Instruction& ix) {
    ix_ = &ix;
    const std::string_view id = ix.program_id;
    if (id == tx::kComputeBudgetProgram) {
      compute_budget();
      return;
    }
    ++non_budget_;
    if (id == tx::kTokenProgram || id == tx::kToken2022Program) {
      if (!ix.data.empty()) token();
    } else if (id == tx::kStakeProgram || id == tx::kSystemProgram || id == tx::kUpgradeableLoaderProgram) {
      auto tag = u32_at(ix.data, 0);
      if (!tag) return;
      if (id == tx::kStakeProgram) stake(*tag);
      if (id == tx::kSystemProgram) system(*tag, position);
      if (id == tx::kUpgradeableLoaderProgram) loader(*tag);
    } else if (!known_program(id)) {
      auto [it, first] = unknown_.try_emplace(std::string(id));
      if (first) unknown_order_.emplace_back(id);
      for (const auto& a : ix.accounts) {
        if (a.is_writable) it->second.insert(format::shorten_address(a.pubkey));
      }
    }
  }

  void finish(std::vector<Finding>& out) {
    for (auto& f : found_) out.push_back(std::move(f));
    for (const auto& id : unknown_order_) {
      const auto& writable = unknown_.at(id);
      std::string list;
      for (const auto& w : writable) list += (list.empty() ? "" : ", ") + w;
      if (list.empty()) list = "none";
      out.push_back({"Unknown program " + id + ": TARN can't tell what this does. Writable accounts: " + list + ".",
                     "R6", kAcknowledge});
    }

    const double sol = static_cast<double>(spent_) / kLamportsPerSol;
    if (ctx_.max_sol_per_tx > 0 && sol > ctx_.max_sol_per_tx + kCapSlack) {
      out.push_back({"Vault rule: max " + format::shortest_decimal(ctx_.max_sol_per_tx) + " SOL per tx (this sends " +
                         format::fixed_decimal(sol, 4) + " SOL).",
                     "R7", kBlock});
    }

    std::uint64_t units = std::min<std::uint64_t>(std::uint64_t{non_budget_} * fees::kDefaultUnitsPerInstruction,
                                                  std::numeric_limits<std::uint32_t>::max());
    const std::uint32_t limit = limit_.value_or(static_cast<std::uint32_t>(units));
    const std::uint64_t fee = fees::priority_fee_lamports(limit, price_);
    const std::uint64_t cap = ctx_.max_fee_lamports >= 1 && ctx_.max_fee_lamports < kFeeCapLamports
                                  ? ctx_.max_fee_lamports
                                  : kFeeCapLamports;
    if (fee > cap) {
      out.push_back({"Priority fee is " + sol4(fee) + " SOL (" + std::to_string(price_) +
                         " \u00b5-lamports/CU). The vault maximum is " + sol4(cap) + " SOL.",
                     "R14b", kBlock});
    } else if (fee > ctx_.warn_fee_lamports) {
      out.push_back({"Priority fee is " + sol4(fee) + " SOL.", "R14", kAcknowledge});
    }
  }

 private:
  // Account k of the current instruction; empty when it has fewer. A
  // reference: the rules compare accounts many times per instruction.
  const std::string& acct(std::size_t k) const {
    static const std::string kNone;
    return k < ix_->accounts.size() ? ix_->accounts[k].pubkey : kNone;
  }
  const bytes::Bytes& data() const { return ix_->data; }
  void add(std::string text, const char* rule, std::uint8_t level) { found_.push_back({std::move(text), rule, level}); }
  void spend(std::uint64_t lamports) {
    if (__builtin_add_overflow(spent_, lamports, &spent_)) spent_ = kAllBits;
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
      case 3: return lookalike_destination(acct(1));
      case 12: return lookalike_destination(acct(2));
      case 4: return approve(acct(1), acct(2));
      case 13: return approve(acct(2), acct(3));
      case 6: return set_authority();
      case 9:
        if (acct(2) == w_ && acct(1) != w_) {
          add("Closes token account " + short_address(acct(0)) + " and sends its SOL to " + acct(1) + ".", "R3", kBlock);
        }
        return;
      default: return;
    }
  }

  void lookalike_destination(const std::string& destination) {
    if (auto c = lookalike_of(destination, ctx_.contact_addresses)) {
      add("Token destination " + destination + " looks like your contact " + *c + " but is a different address.",
          "R16", kAcknowledge);
    }
  }

  void approve(const std::string& delegate, const std::string& owner) {
    if (owner != w_) return;
    const std::string source = acct(0);
    const std::uint64_t amount = u64_at(data(), 1).value_or(0);
    // A failed or empty read only leaves the balance unknown.
    std::optional<std::uint64_t> balance;
    if (fetch_) {
      if (auto account = fetch_(source); account && account->has_value()) {
        balance = u64_at((*account)->data, kTokenAmountOffset);
      }
    }
    const bool whole = amount == kAllBits || (balance && *balance > 0 && *balance <= amount);
    if (ctx_.block_infinite_approve && whole) {
      add("Approves " + delegate + " to spend all tokens in " + short_address(source) + " (amount " +
              (amount == kAllBits ? std::string("unlimited") : std::to_string(amount)) + ").",
          "R2a", kBlock);
    } else if (delegate != w_) {
      add("Approves " + delegate + " to spend up to " + std::to_string(amount) + " raw units from " +
              short_address(source) + ".",
          "R2b", kAcknowledge);
    }
  }

  void set_authority() {
    const auto& d = data();
    if (d.size() < 2 || acct(1) != w_ || (d[1] != 2 && d[1] != 3)) return;
    std::optional<std::string> next;
    if (d.size() > 2 && d[2] == 1) next = key_in(d, 3);
    if (next && *next == w_) return;
    add(std::string("Hands ") + (d[1] == 2 ? "ownership" : "close authority") + " of token account " +
            short_address(acct(0)) + " to " + next.value_or("nobody") + ".",
        "R1", kBlock);
  }

  void stake(std::uint32_t tag) {
    switch (tag) {
      case 1:
        if (acct(2) == w_) hand_stake(key_in(data(), 4).value_or(""), "Hands stake authority to ");
        return;
      case 4:
        if (acct(4) == w_ && acct(1) != w_) add("Withdraws stake to " + acct(1) + ".", "R5", kBlock);
        return;
      case 6:
      case 12:
        if (acct(1) == w_) {
          add("Sets a lockup on stake account " + short_address(acct(0)) +
                  ": until it ends, only the lockup custodian can release it.",
              "R5b", kAcknowledge);
        }
        return;
      case 8:
        if (acct(1) == w_) hand_stake(key_in(data(), 4).value_or(""), "Hands stake authority (with seed) to ");
        return;
      case 10:
      case 11:
        if (acct(2) == w_ || acct(1) == w_) hand_stake(acct(3), "Hands stake authority to ");
        return;
      default: return;
    }
  }

  void hand_stake(const std::string& next, const char* text) {
    if (next != w_) add(text + next + ".", "R5", kBlock);
  }

  void system(std::uint32_t tag, std::size_t position) {
    switch (tag) {
      case 0:
      case 2:
        if (acct(0) != w_) return;
        spend(u64_at(data(), 4).value_or(0));
        if (tag == 2) {
          if (auto c = lookalike_of(acct(1), ctx_.contact_addresses)) {
            add("Recipient " + acct(1) + " looks like your contact " + *c + " but is a different address.", "R16",
                kAcknowledge);
          }
        }
        return;
      case 3:
        if (acct(0) == w_) spend(create_with_seed_lamports());
        return;
      case 11:
        // The funding account is derived from the wallet as base, which signs for it.
        if (acct(0) == w_ || acct(1) == w_) spend(u64_at(data(), 4).value_or(0));
        return;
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
        if (acct(4) == w_ && acct(1) != w_) add("Withdraws your nonce account to " + acct(1) + ".", "R5", kBlock);
        return;
      case 7:
        if (acct(1) == w_) {
          const std::string next = key_in(data(), 4).value_or("");
          if (next != w_) add("Hands your nonce account authority to " + next + ".", "R5", kBlock);
        }
        return;
      case 9:
      case 10:
        if (acct(0) == w_ || acct(1) == w_) add("Assign/Allocate with seed on your wallet account.", "R4", kBlock);
        return;
      default: return;
    }
  }

  // CreateAccountWithSeed: tag, base key, seed (u64 length + bytes), then the lamports.
  std::uint64_t create_with_seed_lamports() const {
    auto seed_len = u64_at(data(), 36);
    if (!seed_len || *seed_len > data().size()) return 0;
    return u64_at(data(), 44 + static_cast<std::size_t>(*seed_len)).value_or(0);
  }

  void loader(std::uint32_t tag) {
    if (tag != 4 && tag != 7) return;
    if (acct(1) != w_) return;
    if (ix_->accounts.size() >= 3 && acct(2) == w_) return;
    const std::string next = acct(2).empty() ? std::string("nobody (makes it immutable)") : acct(2);
    add("Hands the upgrade authority of " + short_address(acct(0)) + " to " + next + ".", "R18", kBlock);
  }

  const ReviewContext& ctx_;
  const std::string& w_;
  const rpc::AccountFetch& fetch_;
  const tx::Instruction* ix_ = nullptr;
  std::vector<Finding> found_;
  std::optional<std::uint32_t> limit_;
  std::uint64_t price_ = 0;
  std::size_t non_budget_ = 0;
  std::uint64_t spent_ = 0;
  std::vector<std::string> unknown_order_;
  std::map<std::string, std::set<std::string>> unknown_;
};

}  // namespace

std::optional<std::uint32_t> u32_at(std::span<const std::uint8_t> data, std::size_t offset) {
  bytes::ByteReader r(data);
  if (!r.seek(offset)) return std::nullopt;
  return r.u32_le();
}

std::optional<std::uint64_t> u64_at(std::span<const std::uint8_t> data, std::size_t offset) {
  bytes::ByteReader r(data);
  if (!r.seek(offset)) return std::nullopt;
  return r.u64_le();
}

std::optional<std::string> key_in(std::span<const std::uint8_t> data, std::size_t offset) {
  bytes::ByteReader r(data);
  if (!r.seek(offset)) return std::nullopt;
  auto key = r.pubkey();
  if (!key) return std::nullopt;
  return tx::encode_pubkey(*key);
}

bool known_program(std::string_view program_id) {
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
  const std::string& w = ctx.wallet;
  const auto& accounts = message.accounts;
  if (std::none_of(accounts.begin(), accounts.end(), [&](const ResolvedAccount& a) { return a.signer && a.key == w; })) {
    out.push_back({"This wallet is not a required signer on this transaction.", "SIGNER", kBlock});
  }
  const std::string payer = accounts.empty() ? std::string() : accounts.front().key;
  if (payer != w) out.push_back({"Fee payer is " + short_address(payer) + ", not this wallet.", "FEE", kInfo});
  const auto others = std::count_if(accounts.begin(), accounts.end(),
                                    [&](const ResolvedAccount& a) { return a.signer && a.key != w; });
  if (others > 0) out.push_back({"Other signers: " + std::to_string(others) + ".", "SIGNERS", kInfo});

  Walk walk(ctx, fetch);
  for (std::size_t i = 0; i < message.instructions.size(); ++i) walk.instruction(i, message.instructions[i]);
  walk.finish(out);

  if (ctx.show_pending) {
    out.push_back({"Not checked yet by the vault: simulated balance changes (R8/R9), Token-2022 mint extensions (R12), "
                   "first-payee USD delay (R17), Jupiter destination owner (R19).",
                   "PENDING", kInfo});
  }
  return out;
}

}  // namespace tarn_core::txcheck
