/*
 * Turns a signer request into the plain values the confirm sheet lays out: the model, its flow
 * parts and the wallet's texts. confirm_model looks up the kind's row and lets the row's
 * first_view build the flow, which blocked_flow and named_from_book can rework by taking it by
 * value and returning the altered copy. signer_wallet reduces a stored record to a SignerWallet,
 * which sign_label, lock_status and shows_password read. No state is kept between calls.
 */
#include "ui/pages/signer/sheet/flow_model.hpp"

#include <glib.h>

#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

namespace txt = tarn_core::text;

FlowPart chip(std::string caption, std::string big, std::string small, bool outgoing, std::string mint,
              std::string icon_file) {
  FlowPart p;
  p.type = FlowPart::ChipPart;
  p.chip.caption = std::move(caption);
  p.chip.big = std::move(big);
  p.chip.small = std::move(small);
  p.chip.outgoing = outgoing;
  p.chip.icon_file = std::move(icon_file);
  p.chip.mint = std::move(mint);
  return p;
}

// The token flag matters when mint is empty, since an empty mint counts as SOL: with the flag set,
// chip_image passes over the coin and, as no icon file or name is given here, ends at the generic
// picture.
FlowPart token_flow_chip(std::string caption, std::string big, std::string small, bool outgoing, std::string mint) {
  FlowPart p = chip(std::move(caption), std::move(big), std::move(small), outgoing, std::move(mint));
  p.chip.token = true;
  return p;
}

FlowPart unread(FlowPart p) {
  p.chip.unread = true;
  return p;
}

FlowPart arrow(std::string icon, int size, std::string brand_file, bool centre_vertically) {
  FlowPart p;
  p.type = FlowPart::ArrowPart;
  p.arrow = Arrow{std::move(icon), size, std::move(brand_file), centre_vertically};
  return p;
}

FlowPart mint_line_part(std::string mint) {
  FlowPart p;
  p.type = FlowPart::MintLinePart;
  p.mint = std::move(mint);
  return p;
}

// Trimming only decides the choice: "  a " comes back with its spaces, while "   " gives the
// fallback.
std::string if_empty(const std::string& text, const std::string& fallback) {
  return txt::trim(text).empty() ? fallback : text;
}

std::string upper(const std::string& text) {
  // g_utf8_strup needs valid UTF-8, so text that is not valid comes back unchanged.
  if (!txt::valid_utf8(text)) return text;
  gchar* up = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out(up);
  g_free(up);
  return out;
}

std::string written_amount(const SendValues& send) {
  if (!send.amount || !send.amount->units) return "—";
  return tarn_core::format::format_ui_amount(*send.amount->units, send.amount->scale);
}

// The kind must have a row, because kind_row aborts otherwise. The dapp block is left unset here,
// and a row without a first_view leaves the flow empty.
ConfirmModel confirm_model(RequestKind kind, const SignerRequest& request) {
  const KindRow& row = kind_row(kind);
  ConfirmModel m;
  m.kind = kind;
  // The window's title comes from the same table.
  m.kicker = std::string(sheet_header(kind, row.run == RunWay::DappFile && request.dapp && request.dapp->send));
  // The review gives the box words naming what this request's mints can do.
  m.ack_label = row.ack_label;
  m.review_hint = row.review_hint;
  m.fee_picker = row.fee_picker;
  // A refused kind shows nothing of the request as if it could happen.
  if (row.first_view) m.flow = row.first_view(request);
  return m;
}

std::vector<FlowPart> blocked_flow(std::vector<FlowPart> flow) {
  for (auto& part : flow) {
    if (part.type != FlowPart::ChipPart || !part.chip.unread) continue;
    // The flag is cleared along with the text, so a second pass over the same flow changes
    // nothing.
    part.chip.big = "\u2014";
    part.chip.small.clear();
    part.chip.unread = false;
  }
  return flow;
}

std::vector<FlowPart> named_from_book(std::vector<FlowPart> flow,
                                      const std::vector<tarn_core::store::Contact>& contacts) {
  for (auto& part : flow) {
    if (part.type == FlowPart::ChipPart && !part.chip.address.empty())
      part.chip.big = contact_name(contacts, part.chip.address);
  }
  return flow;
}

// The first match wins: a named icon, the SOL coin, the request's own file, then Generic. A SOL
// chip with no coin image to use falls through to its file.
ChipImage chip_image(const Chip& chip, const std::optional<std::string>& coin,
                     const std::function<bool(const std::string&)>& exists) {
  if (!chip.icon_name.empty()) return {ChipImage::Icon, chip.icon_name};
  if (!chip.token && tarn_core::tokens::is_sol(chip.mint) && coin) {
    return {ChipImage::SolanaCoin, *coin};
  }
  std::string path = txt::trim(chip.icon_file);
  if (path.empty()) return {};
  // The wallet's own navigation glyph is not a token image.
  std::string norm = txt::replace_all(txt::ascii_lower(path), "\\", "/");
  // Only this comparison uses the normalised copy: "C:\App\Nav\Solana.svg" is caught as
  // "c:/app/nav/solana.svg", while the path tested and returned below keeps its own spelling.
  if (txt::contains(norm, "/nav/solana")) return {};
  if (!exists(path)) return {};
  return {ChipImage::File, path};
}

// Software is the default kind, so a missing record or one without a key kind lands there too. It
// is sign_start, not this result, that keeps a missing record from signing.
SignerWallet signer_wallet(const std::optional<tarn_core::store::WalletRecord>& record) {
  using K = tarn_core::wallet::WalletKeyType;
  if (!record) return {};
  auto key = record->key_kind();
  if (!key) return {};
  switch (key->value) {
    case K::Ledger:
    case K::Lattice: return {SignerWallet::Hardware, "Ledger"};
    case K::Trezor: return {SignerWallet::Hardware, "Trezor"};
    case K::Watch: return {SignerWallet::Watch, ""};
    default: return {};
  }
}

std::string sign_label(const SignerWallet& wallet) {
  return wallet.kind == SignerWallet::Hardware ? "Confirm on " + wallet.device : "Sign";
}

std::string lock_status(const SignerWallet& wallet, bool blocked) {
  // Tested before the wallet, so a blocked sheet reads the same whichever wallet it has.
  if (blocked) return "Blocked · nothing is signed";
  switch (wallet.kind) {
    case SignerWallet::Hardware:
      return wallet.device == "Trezor" ? "Unlock the Trezor · confirm on the device"
                                       : "Solana app open · confirm on the device";
    case SignerWallet::Watch: return "Watch-only account — it cannot sign";
    case SignerWallet::Software: break;
  }
  return "On-device · irreversible";
}

bool shows_password(const SignerWallet& wallet) { return wallet.kind == SignerWallet::Software; }

// Refusal is tested before the record, so a refused kind gets Never even when its wallet was
// found.
SignStart sign_start(bool record_found, RequestKind kind) {
  // A trading bot is refused outright; without the wallet the request names
  // nothing can be checked, so nothing is signed.
  if (kind_row(kind).run == RunWay::Refused) return SignStart::Never;
  return record_found ? SignStart::AfterReview : SignStart::Never;
}

}  // namespace tarn_vault::pages::signer
