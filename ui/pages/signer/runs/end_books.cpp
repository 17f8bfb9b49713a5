#include "ui/pages/signer/runs/end_books.hpp"

#include "core/agents/claims.hpp"
#include "core/outbound/settle.hpp"
#include "core/store/side.hpp"
#include "ui/pages/signer/runs/mint.hpp"

namespace tarn_vault::pages::signer {

namespace outbound = tarn_core::outbound;

namespace {

constexpr const char* kKind = "kind";
constexpr const char* kAuthority = "authority";
constexpr const char* kWalletId = "wallet_id";
constexpr const char* kName = "name";
constexpr const char* kSymbol = "symbol";

std::string at(const std::map<std::string, std::string>& book, const char* key) {
  const auto it = book.find(key);
  return it == book.end() ? std::string() : it->second;
}

}  // namespace

std::map<std::string, std::string> nonce_book(std::string_view authority, std::string_view wallet_id) {
  return {{kKind, std::string(kNonceBook)}, {kAuthority, std::string(authority)}, {kWalletId, std::string(wallet_id)}};
}

std::map<std::string, std::string> mint_book(std::string_view name, std::string_view symbol) {
  return {{kKind, std::string(kMintBook)}, {kName, std::string(name)}, {kSymbol, std::string(symbol)}};
}

void keep_books(const outbound::Note& note) {
  tarn_core::agents::record_note_end(note);
  if (note.end != outbound::End::Landed || note.sent.created.empty()) return;
  const std::string kind = at(note.book, kKind);
  if (kind == kNonceBook) {
    const std::string authority = at(note.book, kAuthority);
    (void)tarn_core::store::remember_nonce(note.sent.created, authority.empty() ? note.wallet : authority,
                                           at(note.book, kWalletId));
  } else if (kind == kMintBook) {
    // The run's own answer: its signature, a line feed and the mint.
    const std::string result = outbound::shown_id(note) + "\n" + note.sent.created;
    (void)record_last_mint(result, at(note.book, kName), at(note.book, kSymbol));
  }
}

void install_end_hook() { outbound::set_end_hook(keep_books); }

}  // namespace tarn_vault::pages::signer
