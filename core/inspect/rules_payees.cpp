// Rules of payees and amounts: tokens and SOL to look-alikes of contacts and
// to addresses never paid, burns, token accounts closed to someone else, new
// accounts the wallet pays for, and the cap on SOL sent.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "core/inspect/rules.hpp"
#include "core/model/format.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

namespace {

constexpr double kCapSlack = 0.000000001;
constexpr std::size_t kTokenOwnerOffset = 32;
constexpr std::size_t kLookalikeMin = 8;
constexpr std::size_t kLookalikeEnds = 4;

bool is_token_owner(std::string_view owner) { return owner == tx::kTokenProgram || owner == tx::kToken2022Program; }

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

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

}  // namespace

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

namespace rules {

void Walk::token_transfer(const Key& destination, const Key& authority) {
  if (auto c = lookalike(destination)) {
    add({"Token destination ", full(destination), " looks like your contact ", full(c), " but is a different address."},
        "R16", kAcknowledge);
  }
  if (authority != w_ || known_payee(destination)) return;
  add({"Token destination ", full(destination), " is an address you've never paid."}, "R16", kAcknowledge);
}

// The wallet itself, what this message sets up for it, people it paid, and
// the token accounts of either are no new payee.
bool Walk::known_payee(const Key& key) {
  if (key == w_ || controlled_.count(key) != 0 || paid(key)) return true;
  auto owner = token_account_owner(key);
  return owner && (owner == w_ || paid(owner));
}

// The first contact that looks like the address without being it. Texts
// are made only for a contact whose last four characters match.
Key Walk::lookalike(const Key& address) {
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
void Walk::burn() {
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
std::optional<std::uint8_t> Walk::mint_decimals(const Key& address) {
  if (!fetch_ || !address) return std::nullopt;
  auto account = fetch_(*address);
  if (!account || !account->has_value()) return std::nullopt;
  return tx::mint_decimals((*account)->owner, (*account)->data);
}

bool Walk::paid(const Key& address) {
  if (!address) return false;
  for (const auto& contact : ctx_.contact_addresses) {
    if (contact == *address) return true;
  }
  return ctx_.known_payee && ctx_.known_payee(*address);
}

// The owner of a token account, read through the fetch; nothing when it is
// not a readable token account.
Key Walk::token_account_owner(const Key& address) {
  if (!fetch_ || !address) return std::nullopt;
  auto account = fetch_(*address);
  if (!account || !account->has_value() || !is_token_owner((*account)->owner)) return std::nullopt;
  return key_in((*account)->data, kTokenOwnerOffset);
}

// CloseAccount: account, destination, owner.
void Walk::close_token_account() {
  if (acct(2) == w_ && acct(1) != w_) {
    add({"Closes token account ", brief(acct(0)), " and sends its SOL to ", full(acct(1)), "."}, "R3", kBlock);
  }
}

// SOL the wallet pays: CreateAccount (0), Transfer (2), CreateAccountWithSeed
// (3) and TransferWithSeed (11).
void Walk::system_payment(std::uint32_t tag) {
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
    default: return;
  }
}

// SOL leaving the wallet: a look-alike of a contact, and a payee it never
// paid, need the person's eye as token sends do.
void Walk::sol_transfer(const Key& recipient, std::uint64_t lamports) {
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
std::optional<std::size_t> Walk::after_seed() const {
  auto seed_len = u64_at(data(), 36);
  if (!seed_len || *seed_len > data().size()) return std::nullopt;
  return 44 + static_cast<std::size_t>(*seed_len);
}
std::uint64_t Walk::create_with_seed_lamports() const {
  auto at = after_seed();
  return at ? u64_at(data(), *at).value_or(0) : 0;
}
Key Walk::create_with_seed_owner() const {
  auto at = after_seed();
  return at ? key_in(data(), *at + 16) : std::nullopt;
}

// The wallet pays for a new account (acct 1). Unless this message makes the
// wallet its authority, the lamports belong to whoever holds the new key or
// to the owning program.
void Walk::fund_new_account(std::uint64_t lamports, const Key& owner) {
  const Key created = acct(1);
  funded_.insert(created);
  if (lamports == 0 || controlled_.count(created) != 0) return;
  add({"Funds new account ", full(created), " with ", SolAmount{lamports},
       " SOL; this wallet does not control it (owner ",
       owner ? FindingText::Part(full(owner)) : FindingText::Part("unreadable"), ")."},
      "R16", kAcknowledge);
}

void Walk::finish_spending() {
  const double sol = format::lamports_as_sol(spent_);
  if (ctx_.max_sol_per_tx > 0 && sol > ctx_.max_sol_per_tx + kCapSlack) {
    found_.push_back({"Vault rule: max " + format::shortest_decimal(ctx_.max_sol_per_tx) + " SOL per tx (this sends " +
                          format::fixed_decimal(sol, 4) + " SOL).",
                      "R7", kBlock});
  }
}

}  // namespace rules

}  // namespace tarn_core::txcheck
