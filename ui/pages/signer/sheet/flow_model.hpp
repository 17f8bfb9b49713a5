#pragma once
// What the confirm sheet shows for a request, without widgets: the kicker,
// the chips and arrow of the flow area, the swap pills, the mint line, the
// dApp block and the wallet-dependent texts. The sheet lays these out.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/plans/swap_plan.hpp"

namespace tarn_vault::pages::signer {

// The text when its trimmed form is not empty, else the default.
std::string if_empty(const std::string& text, const std::string& fallback);
// Full Unicode upper case.
std::string upper(const std::string& text);

struct Chip {
  std::string caption;
  std::string big;
  std::string small;  // empty: no small line
  bool outgoing = false;
  std::string icon_file;  // an image file offered by the request, possibly empty
  std::string mint;       // empty counts as SOL
  std::string icon_name;  // a named icon instead of any coin (the recipient's chip)
  bool token = false;     // stands for a token or token accounts: never the SOL coin
  bool unread = false;    // stands in for what the review has still to read from the chain
};

struct Arrow {
  std::string icon;
  int size = 32;
  std::string brand_file;
  bool centre_vertically = false;
};

struct FlowPart {
  enum Type { ChipPart, ArrowPart, PillsPart, MintLinePart } type = ChipPart;
  Chip chip;
  Arrow arrow;
  std::vector<std::string> pills;
  std::string mint;  // for the mint line
};

struct DappBlock {
  std::string origin;
  std::string method;
  std::string url;
  std::string title;
  std::vector<std::string> summary;
};

struct ConfirmModel {
  RequestKind kind = RequestKind::Send;
  std::string kicker;
  std::vector<FlowPart> flow;
  std::optional<DappBlock> dapp;
  std::string ack_label;
  std::string review_hint;
  bool fee_picker = false;
};

ConfirmModel confirm_model(RequestKind kind, const SignerRequest& request);

// The chips a burn, a mint and a nonce request open with, before the review
// reads the chain.
std::vector<FlowPart> burn_first_view(const SignerRequest& request);
std::vector<FlowPart> mint_first_view(const SignerRequest& request);
std::vector<FlowPart> nonce_first_view(const SignerRequest& request);

// The flow once the review has blocked: what it had still to read will not
// be read, so each stand-in shows a dash instead of "Reading…".
std::vector<FlowPart> blocked_flow(std::vector<FlowPart> flow);

// The chips of a send: what leaves, written from the plan once the review
// has read the chain (SOL needs no chain: its plan is made here), then the
// recipient.
std::vector<FlowPart> send_flow(const SignerRequest& request, const std::optional<SendPlan>& plan);

// The chips of a swap: what is sold and what the order expects to buy, in
// each token's own units and symbol from the chain, and the order's route
// and price impact, once the review has read the plan (selling SOL needs no
// chain: its amount is shown before); then the bought mint.
std::vector<FlowPart> swap_flow(const SignerRequest& request, const SwapPlan* plan);

// The chips of a mass send: what each recipient gets and the total, in the
// token's own units and symbol from the chain once the review has read its
// mint (SOL needs no chain), and the number of wallets on the list.
std::vector<FlowPart> mass_flow(const SignerRequest& request, const std::optional<MassPlan>& plan);

// The chips of a stake: a deactivation or withdrawal shows the stake
// account's lamports once the review has read them, and where they go.
std::vector<FlowPart> stake_flow(const SignerRequest& request, const std::optional<std::uint64_t>& lamports);

// The chips of a burn: the amount in the token's units and its symbol, once
// the review has read them from the chain.
std::vector<FlowPart> burn_flow(const std::string& mint, const std::optional<BurnPlan>& plan);
// A burn's token as the chain names it: its symbol, and its name from the
// mint's metadata beside it where it has one.
std::string burn_token_text(const BurnPlan& plan);

// The chips of a reclaim: the accounts and the SOL back, once the review has
// read them from the chain.
std::vector<FlowPart> reclaim_flow(const std::optional<ReclaimPlan>& plan);

// The dApp block from the request's plan (one refused as unreadable has
// none of the file's values) and the fallback variables.
DappBlock dapp_block(const SignerRequest& signer);
// A request that is broadcast (`send`) is named a send whatever its method.
std::string dapp_title(const std::string& label, const std::string& method, const std::string& origin, bool send);

// Which coin image a chip shows.
struct ChipImage {
  enum Kind { Generic, SolanaCoin, File, Icon } kind = Generic;
  std::string path;  // for File; the icon name for Icon
};
// `coin` is the path of the SOL coin image when it exists; `exists` tells
// whether a file is there. Only a mint that counts as SOL shows the coin: a
// token whose symbol reads "SOL" does not.
ChipImage chip_image(const Chip& chip, const std::optional<std::string>& coin,
                     const std::function<bool(const std::string&)>& exists);

// The signing wallet as the sheet sees it.
struct SignerWallet {
  enum Kind { Software, Hardware, Watch } kind = Software;
  std::string device;  // "Ledger" or "Trezor" for hardware
};
SignerWallet signer_wallet(const std::optional<tarn_core::store::WalletRecord>& record);
std::string sign_label(const SignerWallet& wallet);
// The line under Sign: what pressing it does with this wallet, or, on a sheet
// the review blocked, that nothing is signed.
std::string lock_status(const SignerWallet& wallet, bool blocked);
bool shows_password(const SignerWallet& wallet);

// How the sheet starts: a review that decides Sign, or never (no wallet
// record matches the request, or a trading bot, which is refused).
enum class SignStart { AfterReview, Never };
SignStart sign_start(bool record_found, RequestKind kind);

}  // namespace tarn_vault::pages::signer
