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
#include "core/tx/accounts.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

namespace {

constexpr double kCapSlack = 0.000000001;
constexpr std::size_t kLookalikeMin = 8;
constexpr std::size_t kLookalikeEnds = 4;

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

// Burn and BurnChecked; only the checked form carries the decimals.
void Walk::burn(const Key& account, const Key& mint, const Key& authority, const parsed::Amount& amount_read,
                parsed::Decimals decimals) {
  if (authority != w_) return;
  const std::uint64_t amount = amount_read.value_or(0);
  if (!decimals) decimals = mint_decimals(mint);
  const std::string shown =
      decimals ? format::format_ui_amount(amount, *decimals) + " tokens" : std::to_string(amount) + " raw units";
  add({"Burns ", shown, " of mint ", brief(mint), " from token account ", brief(account),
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
  if (!account || !account->has_value()) return std::nullopt;
  auto token = tx::read_token_account((*account)->owner, (*account)->data);
  if (!token) return std::nullopt;
  return token->owner;
}

void Walk::on(const parsed::token::CloseAccount& c) {
  if (c.owner == w_ && c.destination != w_) {
    add({"Closes token account ", brief(c.account), " and sends its SOL to ", full(c.destination), "."}, "R3", kBlock);
  }
}

// SOL the wallet pays: new accounts, transfers, and transfers from an account
// derived from the wallet as base, which signs for it.
void Walk::on(const parsed::system::CreateAccount& c) {
  if (c.from != w_) return;
  spend(c.lamports.value_or(0));
  fund_new_account(c.to, c.lamports.value_or(0), c.owner);
}

void Walk::on(const parsed::system::CreateAccountWithSeed& c) {
  if (c.from != w_) return;
  spend(c.lamports.value_or(0));
  fund_new_account(c.to, c.lamports.value_or(0), c.owner);
}

void Walk::on(const parsed::system::Transfer& t) {
  if (t.from != w_) return;
  spend(t.lamports.value_or(0));
  sol_transfer(t.to, t.lamports.value_or(0));
}

void Walk::on(const parsed::system::TransferWithSeed& t) {
  if (t.from != w_ && t.base != w_) return;
  spend(t.lamports.value_or(0));
  sol_transfer(t.to, t.lamports.value_or(0));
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

// The wallet pays for a new account. Unless this message makes the wallet
// its authority, the lamports belong to whoever holds the new key or to the
// owning program.
void Walk::fund_new_account(const Key& created, std::uint64_t lamports, const Key& owner) {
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
