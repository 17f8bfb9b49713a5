#pragma once
// What the wallet program keeps when a noted transaction reaches its end,
// whoever ends it (the sheet, a page, another window's look-up, the start):
// an agent task's book and claim, a new durable nonce account in the nonce
// book, a mint in the last-mint file. The record's end hook, installed once
// when the program starts. No GTK.
#include <map>
#include <string>
#include <string_view>

#include "core/outbound/record.hpp"

namespace tarn_vault::pages::signer {

// A note's `book` for a run whose landing keeps something: a nonce account
// it creates (its address is the note's `created`), or a mint action (the
// mint is the note's `created`).
inline constexpr std::string_view kNonceBook = "nonce";
inline constexpr std::string_view kMintBook = "mint";
std::map<std::string, std::string> nonce_book(std::string_view authority, std::string_view wallet_id);
std::map<std::string, std::string> mint_book(std::string_view name, std::string_view symbol);

// What one note's end keeps; nothing for a note that did not land, but an
// agent task's, which learns why and is freed for another Sign.
void keep_books(const tarn_core::outbound::Note& note);

// Makes keep_books the record's end hook (outbound::set_end_hook).
void install_end_hook();

}  // namespace tarn_vault::pages::signer
