#pragma once
// What the Swap page's two halves share: the form and its quote (swap.cpp),
// and the review, the signing and what became of the swap (swap_sign.cpp).
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/inspect/swap_order.hpp"
#include "core/net/jupiter.hpp"
#include "ui/pages/swap/swap_model.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::swap {

// The last quote, what it was asked for, and the decimals it was read in.
struct Quote {
  QuoteKey key;
  tarn_core::jupiter::Order order;
  std::uint8_t out_decimals = 0;
  tarn_core::swap_order::Shown shown;  // what the quote showed: the least output and who pays
};

// What the handlers share; the widgets are the page's own children.
struct Page {
  explicit Page(ctx::Ctx c) : ctx(std::move(c)) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ctx::Ctx ctx;
  std::vector<Asset> pay;
  std::vector<Asset> receive;
  std::optional<Quote> quote;
  // What the details line shows of the last quote (or the intro): it comes
  // back once a look-up has nothing to say.
  std::string quote_details;
  // Moves on with every change of tokens or amount; a quote answer for an
  // older one is not shown.
  std::uint64_t generation = 0;
  bool guard = false;  // set while a handler moves the receive picker itself
  bool quoting = false;  // an order request is out: another press waits for it
  // From "Sign and swap" to the swap's end: Review starts nothing meanwhile.
  bool running = false;
  // A look-up of what may still land is out (the page's last swap, or what
  // holds the wallet): Review waits for it.
  bool looking = false;
  // The balances the pickers were filled from (snapshot_key).
  std::string filled_from;
  GtkDropDown* pay_picker = nullptr;
  GtkDropDown* receive_picker = nullptr;
  GtkEntry* amount = nullptr;
  GtkLabel* balance = nullptr;
  GtkLabel* receive_label = nullptr;
  GtkLabel* details = nullptr;
  GtkWidget* review = nullptr;
  GtkWidget* quote_button = nullptr;
};

const Asset* selected(const std::vector<Asset>& list, GtkDropDown* picker);
// The quote shown no longer matches what is selected: nothing may be
// reviewed until a new one arrives.
void drop_quote(Page& page);
// The details line says `text`; "" brings back the quote's lines.
void say(Page& page, const std::string& text);
// Review can be pressed again once nothing of the page runs or is looked up.
void settle_review(Page& page);
bool on_mainnet(const ctx::Ctx& ctx);

// Review pressed: the checks, the look-up first, then the confirmation,
// and "Sign and swap" to the swap's end (swap_sign.cpp).
void review(const std::shared_ptr<Page>& page, bool looked_up = false);

}  // namespace tarn_vault::pages::swap
