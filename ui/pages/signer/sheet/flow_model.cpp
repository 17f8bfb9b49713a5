#include "ui/pages/signer/sheet/flow_model.hpp"

#include <glib.h>

#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "core/net/service_hosts.hpp"
#include "ui/pages/signer/plans/nonce.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/plans/reclaim.hpp"
#include "ui/pages/signer/plans/stake.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

namespace txt = tarn_core::text;

namespace {

// Hosts the dApp title rule recognises in an origin.
constexpr std::string_view kOwnWebHost = "tarnwallet.app";
constexpr std::string_view kSwapWebHost = "jup.ag";

FlowPart chip(std::string caption, std::string big, std::string small, bool outgoing, std::string mint = {},
              std::string icon_file = {}) {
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

// A chip about a token, which must not wear the SOL coin for want of a mint.
FlowPart token_flow_chip(std::string caption, std::string big, std::string small, bool outgoing, std::string mint = {}) {
  FlowPart p = chip(std::move(caption), std::move(big), std::move(small), outgoing, std::move(mint));
  p.chip.token = true;
  return p;
}

FlowPart unread(FlowPart p) {
  p.chip.unread = true;
  return p;
}

FlowPart arrow(std::string icon, int size, std::string brand_file, bool centre_vertically = false) {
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

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// The studio's action words as a person reads them.
std::string mint_action_caption(std::string_view action) {
  static const std::pair<std::string_view, std::string_view> kCaptions[] = {
      {"mintmore", "MINT MORE"},
      {"close", "CLOSE MINT"},
      {"revoke_mint", "GIVE UP MINT AUTHORITY"},
      {"revoke_freeze", "GIVE UP FREEZE AUTHORITY"},
      {"revoke_update", "GIVE UP UPDATE AUTHORITY"},
  };
  for (const auto& [word, caption] : kCaptions) {
    if (action == word) return std::string(caption);
  }
  return upper(std::string(action));
}

}  // namespace

std::string if_empty(const std::string& text, const std::string& fallback) {
  return txt::trim(text).empty() ? fallback : text;
}

std::string upper(const std::string& text) {
  if (!txt::valid_utf8(text)) return text;
  gchar* up = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out(up);
  g_free(up);
  return out;
}

std::string dapp_title(const std::string& label, const std::string& method, const std::string& origin, bool send) {
  if (!label.empty()) return label;
  bool own = contains(origin, kOwnWebHost) || contains(origin, "localhost") || contains(origin, "127.0.0.1");
  if (method == "solana_signMessage") return "Sign message";
  if (method == "solana_signTransaction" && !send) return own ? "Swap on TarnSwap" : "Sign transaction";
  if (method == "solana_signAllTransactions") return "Sign transactions";
  if (method == "solana_signAndSendTransaction" || method == "solana_signTransaction") {
    if (own) return "Swap on TarnSwap";
    return contains(origin, kSwapWebHost) ? "Swap on Jupiter" : "Sign and send";
  }
  return replace_all(replace_all(method, "solana_", ""), "_", " ");
}

namespace {
// Longer than any origin or link a person could read on the sheet.
constexpr std::size_t kWholeChars = 2048;

// An amount as the request wrote it, exactly; "—" when it is no amount.
std::string written_amount(const SendValues& send) {
  if (!send.amount || !send.amount->units) return "—";
  return tarn_core::format::format_ui_amount(*send.amount->units, send.amount->scale);
}
}  // namespace

DappBlock dapp_block(const SignerRequest& signer) {
  static const DappPlan none;
  const DappPlan& plan = signer.dapp ? *signer.dapp : none;
  DappBlock b;
  b.origin = plan.origin.value_or("");
  if (b.origin.empty()) b.origin = if_empty(signer.dapp_names.origin, "dApp");
  b.method = plan.method;
  if (b.method.empty()) b.method = if_empty(signer.dapp_names.method, "sign");
  b.url = plan.url;
  b.title = dapp_title(plan.label, b.method, b.origin, plan.send);
  // The request's own words, each one line on the sheet: an origin or a
  // label cannot write a line the vault seems to have written. The origin
  // and the address are kept whole.
  b.origin = tarn_core::decode::one_line(b.origin, kWholeChars);
  b.url = tarn_core::decode::one_line(b.url, kWholeChars);
  b.title = tarn_core::decode::one_line(b.title);
  b.summary = plan.summary;
  return b;
}

std::vector<FlowPart> burn_first_view(const SignerRequest& request) {
  // The token and the amount wait for the chain.
  return burn_flow(request.burn ? request.burn->mint.text() : std::string(), std::nullopt);
}

std::vector<FlowPart> mint_first_view(const SignerRequest& request) {
  std::vector<FlowPart> f;
  auto plan = mint_plan(request);
  if (!plan) {
    // Refused: the sheet says why, and no chip shows it as if it could happen.
    f.push_back(token_flow_chip("TOKEN", "\u2014", "", false));
    return f;
  }
  const std::string mint = plan->mint ? plan->mint->text()
                           : plan->given_address ? plan->given_address->text()
                                                 : std::string();
  // A new mint gets the placeholders it is written with; an existing one is named by its
  // address, and a launcher's name or symbol for it is not shown as if the chain said it.
  const bool fresh = plan->action == MintAction::Create;
  const bool renames = plan->action == MintAction::Update;
  const std::string symbol = fresh || renames ? plan->symbol : std::string();
  const std::string name = fresh || (renames && !plan->name.empty())
                               ? plan->name
                               : if_empty(tarn_core::format::shorten_address(mint), "\u2014");
  f.push_back(token_flow_chip(mint_action_caption(mint_action_word(plan->action)), name, symbol, false, mint));
  if (fresh) {
    // The supply as it is minted: the parsed amount, not the request's text.
    f.push_back(token_flow_chip("SUPPLY", tarn_core::format::format_ui_amount(plan->supply_raw, plan->decimals),
                                symbol, true, mint));
  } else if (plan->action == MintAction::Burn || plan->action == MintAction::MintMore) {
    // In the mint's own units once the review has read it.
    f.push_back(token_flow_chip("AMOUNT", plan->supply.shown(), "", true, mint));
  }
  // The standard and a given mint key are among the details, beside the extensions and
  // powers they decide: in the small window those come into the first view.
  return f;
}

std::vector<FlowPart> nonce_first_view(const SignerRequest& request) {
  std::vector<FlowPart> f;
  f.push_back(chip("NONCE", upper(request.nonce ? nonce_word(request.nonce->action) : "—"),
                   request.nonce && request.nonce->action == NonceAction::Withdraw && request.nonce->lamports
                       ? tarn_core::format::format_sol(*request.nonce->lamports) + " SOL"
                       : "SOL",
                   false, "native"));
  // The account an advance, withdrawal or close acts on is among the details, whole.
  return f;
}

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
    part.chip.big = "\u2014";
    part.chip.small.clear();
    part.chip.unread = false;
  }
  return flow;
}

std::vector<FlowPart> send_flow(const SignerRequest& request, const std::optional<SendPlan>& plan) {
  std::vector<FlowPart> f;
  const SendValues& send = request.send;
  const bool native = !send.asset || send.asset->native;
  const std::string mint = send.asset && send.asset->mint ? send.asset->mint->text() : std::string();
  std::optional<SendPlan> shown = plan;
  if (!shown && native) {
    // SOL's plan needs no chain; a token's waits for the review.
    auto sol = plan_send(send, [](const std::string&) -> tarn_core::Result<tarn_core::rpc::MintFacts> {
      return tarn_core::Error::message("not SOL");
    });
    if (sol) shown = std::move(*sol);
  }
  if (shown) {
    const PlannedAsset& asset = shown->asset;
    f.push_back(chip("LEAVING", shown->amount.shown,
                     asset.native ? "SOL" : (asset.symbol.empty() ? "Unknown token" : asset.symbol), true,
                     asset.mint_text()));
  } else if (native) {
    f.push_back(chip("LEAVING", written_amount(send), "SOL", true));
  } else {
    f.push_back(unread(chip("LEAVING", "…", "Reading the token on chain…", true, mint)));
  }
  f.push_back(arrow("mail-send-symbolic", 32, "actions/send-glyph-48.png"));
  FlowPart to = chip("TO", send.destination ? tarn_core::format::shorten_address(send.destination->text()) : "", "",
                     false);
  to.chip.icon_name = "avatar-default-symbolic";
  f.push_back(std::move(to));
  return f;
}

std::vector<FlowPart> mass_flow(const SignerRequest& request, const std::optional<MassPlan>& plan) {
  std::vector<FlowPart> f;
  const SendValues& send = request.send;
  // A mint that cannot be read is no SOL.
  const bool native = send.asset && send.asset->native;
  const std::string mint = send.asset && send.asset->mint ? send.asset->mint->text() : std::string();
  // The list and SOL's amounts need no chain; a token's wait for the review
  // to read its mint. Never the launcher's symbol.
  const auto read = mass_plan(request);
  std::optional<MassPlan> shown = plan;
  if (!shown && read && read->native) shown = *read;
  if (shown && shown->native) {
    f.push_back(chip("EACH", shown->amount_text, "SOL", true));
  } else if (shown) {
    f.push_back(token_flow_chip("EACH", shown->amount_text, shown->symbol.empty() ? "Unknown token" : shown->symbol,
                                true, shown->mint ? shown->mint->text() : std::string()));
  } else if (native) {
    f.push_back(chip("EACH", written_amount(send), "SOL", true));
  } else if (!read) {
    // Refused before the chain is asked: nothing waits, the review says why.
    f.push_back(token_flow_chip("EACH", "—", "", true, mint));
  } else {
    f.push_back(unread(token_flow_chip("EACH", "…", "Reading the token on chain…", true, mint)));
  }
  f.push_back(arrow("mail-send-symbolic", 32, "actions/send-glyph-48.png"));
  // The parsed list, not TARN_MASS_COUNT: what the caps test and the run pays.
  const std::size_t wallets = read ? read->list.addresses.size() : 0;
  const std::string total = shown ? mass_total_text(*shown) + " " + mass_unit(*shown) + " in all" : std::string();
  f.push_back(native ? chip("WALLETS", std::to_string(wallets), total, false)
                     : token_flow_chip("WALLETS", std::to_string(wallets), total, false, mint));
  return f;
}

std::vector<FlowPart> stake_flow(const SignerRequest& request, const std::optional<std::uint64_t>& lamports) {
  std::vector<FlowPart> f;
  const auto& stake = request.stake;
  if (!stake || stake->action == StakeAction::CreateAndDelegate) {
    f.push_back(chip("LEAVING", stake ? tarn_core::format::format_sol(stake->lamports) : "—", "SOL", true, "native"));
    f.push_back(arrow("network-server-symbolic", 32, "actions/stake-glyph-48.png"));
    // Whom the stake goes to is what a person checks: the validator in the
    // first view, its vote account whole among the details.
    const std::string vote = stake && stake->vote_account ? stake->vote_account->text() : std::string();
    FlowPart validator = chip("DELEGATED TO", vote.empty() ? "—" : tarn_core::format::shorten_address(vote),
                              "Validator vote account", false);
    validator.chip.icon_name = "network-server-symbolic";
    f.push_back(std::move(validator));
    return f;
  }
  const bool withdraw = stake->action == StakeAction::Withdraw;
  const std::string amount = lamports ? tarn_core::format::format_sol(*lamports) : "…";
  const std::string small = lamports ? "SOL" : "Reading the stake account on chain…";
  if (withdraw) {
    FlowPart leaving = chip("LEAVING THE STAKE ACCOUNT", amount, small, true, "native");
    f.push_back(lamports ? std::move(leaving) : unread(std::move(leaving)));
    f.push_back(arrow("mail-send-symbolic", 32, "actions/send-glyph-48.png"));
    FlowPart to = chip("TO", "This wallet", "", false);
    to.chip.icon_name = "avatar-default-symbolic";
    f.push_back(std::move(to));
  } else {
    FlowPart deactivated = chip("DEACTIVATE", amount, small, false, "native");
    f.push_back(lamports ? std::move(deactivated) : unread(std::move(deactivated)));
    f.push_back(arrow("network-server-symbolic", 32, "actions/stake-glyph-48.png"));
    f.push_back(chip("STAYS", "Stake account", "until withdrawn", false, "native"));
  }
  return f;
}

std::vector<FlowPart> burn_flow(const std::string& mint, const std::optional<BurnPlan>& plan) {
  std::vector<FlowPart> f;
  if (plan) {
    f.push_back(token_flow_chip("BURN", plan->amount.shown, burn_token_text(*plan), true, plan->asset.mint_text()));
  } else {
    f.push_back(unread(token_flow_chip("BURN", "…", "Reading the token on chain…", true, mint)));
  }
  // Nothing is sent anywhere: no send arrow. The mint is among the details, whole.
  f.push_back(arrow("user-trash-symbolic", 32, ""));
  f.push_back(token_flow_chip("GONE", "on-chain", "", false, mint));
  return f;
}

std::string burn_token_text(const BurnPlan& plan) {
  const std::string symbol = plan.asset.symbol.empty() ? "Unknown token" : plan.asset.symbol;
  if (plan.name.empty() || txt::ascii_lower(plan.name) == txt::ascii_lower(plan.asset.symbol)) return symbol;
  return symbol + " \u00b7 " + plan.name;
}

std::vector<FlowPart> reclaim_flow(const std::optional<ReclaimPlan>& plan) {
  std::vector<FlowPart> f;
  if (!plan) {
    f.push_back(unread(token_flow_chip("ACCOUNTS", "…", "Reading the accounts on chain…", true)));
    f.push_back(arrow("emblem-synchronizing-symbolic", 32, "actions/reclaim-glyph-48.png"));
    f.push_back(unread(chip("SOL BACK", "…", "SOL", false, "native")));
    return f;
  }
  std::size_t burning = 0;
  for (const auto& account : plan->accounts) burning += account.burn != 0 ? 1 : 0;
  const std::size_t n = plan->accounts.size();
  f.push_back(token_flow_chip("ACCOUNTS", std::to_string(n),
                              burning == 0 ? "empty, closed" : std::to_string(burning) + " burned, then closed", true));
  f.push_back(arrow("emblem-synchronizing-symbolic", 32, "actions/reclaim-glyph-48.png"));
  f.push_back(chip("SOL BACK", tarn_core::format::format_sol(plan->lamports_back()), "SOL", false, "native"));
  return f;
}

std::vector<FlowPart> swap_flow(const SignerRequest& request, const SwapPlan* plan) {
  const SwapAsk& ask = plan ? plan->ask : request.swap;
  const auto mint_of = [](const Parsed<AssetName>& asset) {
    return asset && asset->mint ? asset->mint->text() : std::string();
  };
  std::vector<FlowPart> f;
  if (plan) {
    const PlannedAsset& asset = plan->sell.asset;
    FlowPart sold = chip("SELL", plan->sell.amount.shown,
                         asset.native ? "SOL" : (asset.symbol.empty() ? "Unknown token" : asset.symbol), true,
                         asset.mint_text(), ask.in_icon);
    sold.chip.token = !asset.native;
    f.push_back(std::move(sold));
  } else if (auto lamports = swap_sol_lamports(ask); lamports && *lamports) {
    // Selling SOL needs no chain; a token's amount waits for the review to read its decimals.
    f.push_back(chip("SELL", tarn_core::format::format_sol(**lamports), "SOL", true, "", ask.in_icon));
  } else if (ask.sells_sol()) {
    f.push_back(chip("SELL", "—", "SOL", true));
  } else {
    f.push_back(unread(token_flow_chip("SELL", "…", "Reading the token on chain…", true, mint_of(ask.in))));
  }
  f.push_back(arrow("emblem-synchronizing-symbolic", 22, "actions/swap-glyph.png", true));
  if (plan) {
    const PlannedAsset& asset = plan->buy;
    FlowPart bought = chip("BUY", "~ " + tarn_core::format::format_ui_amount(plan->out_raw, asset.decimals),
                           asset.native ? "SOL" : (asset.symbol.empty() ? "Unknown token" : asset.symbol), false,
                           asset.mint_text(), ask.out_icon);
    bought.chip.token = !asset.native;
    f.push_back(std::move(bought));
    FlowPart pills;
    pills.type = FlowPart::PillsPart;
    if (!plan->order.router.empty()) pills.pills.push_back(upper(tarn_core::decode::one_line(plan->order.router, 24)));
    if (plan->order.price_impact) {
      pills.pills.push_back("IMPACT  " + tarn_core::format::fixed_decimal(*plan->order.price_impact, 4) + "%");
    }
    if (!pills.pills.empty()) f.push_back(std::move(pills));
  } else {
    f.push_back(unread(token_flow_chip("BUY", "…", "Asking the swap service…", false, mint_of(ask.out))));
  }
  // Once the plan is read, the details show both mints whole.
  if (!plan && !mint_of(ask.out).empty()) f.push_back(mint_line_part(mint_of(ask.out)));
  return f;
}

ChipImage chip_image(const Chip& chip, const std::optional<std::string>& coin,
                     const std::function<bool(const std::string&)>& exists) {
  if (!chip.icon_name.empty()) return {ChipImage::Icon, chip.icon_name};
  if (!chip.token && tarn_core::tokens::is_sol(chip.mint) && coin) {
    return {ChipImage::SolanaCoin, *coin};
  }
  std::string path = txt::trim(chip.icon_file);
  if (path.empty()) return {};
  // The wallet's own navigation glyph is not a token image.
  std::string norm = replace_all(txt::ascii_lower(path), "\\", "/");
  if (contains(norm, "/nav/solana")) return {};
  if (!exists(path)) return {};
  return {ChipImage::File, path};
}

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

SignStart sign_start(bool record_found, RequestKind kind) {
  // A trading bot is refused outright; without the wallet the request names
  // nothing can be checked, so nothing is signed.
  if (kind_row(kind).run == RunWay::Refused) return SignStart::Never;
  return record_found ? SignStart::AfterReview : SignStart::Never;
}

}  // namespace tarn_vault::pages::signer
