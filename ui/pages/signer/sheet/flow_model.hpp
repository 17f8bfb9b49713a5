#pragma once
// What the confirm sheet shows for a request, without widgets: the kicker,
// the parts of the flow area (chips, arrows, pills, the mint line) and the
// wallet-dependent texts. The sheet lays these out. Each kind's own chips
// are made in its file under kinds/ from the parts built here.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/store/contacts.hpp"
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
  std::string address;    // an address shown whole under the big line (the recipient's); its
                          // name from the address book is the big line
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

// What a dApp's sheet shows where another kind's chips stand.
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

// The parts a kind's flow is made of. A chip with `unread` stands in for
// what the review has still to read.
FlowPart chip(std::string caption, std::string big, std::string small, bool outgoing, std::string mint = {},
              std::string icon_file = {});
// A chip about a token, which must not wear the SOL coin for want of a mint.
FlowPart token_flow_chip(std::string caption, std::string big, std::string small, bool outgoing, std::string mint = {});
FlowPart unread(FlowPart p);
FlowPart arrow(std::string icon, int size, std::string brand_file, bool centre_vertically = false);
FlowPart mint_line_part(std::string mint);

// An amount as the request wrote it, exactly; "—" when it is no amount.
std::string written_amount(const SendValues& send);

// The flow once the review has blocked: what it had still to read will not
// be read, so each stand-in shows a dash instead of "Reading…".
std::vector<FlowPart> blocked_flow(std::vector<FlowPart> flow);

// Each chip that shows an address with the name the address book has for it
// as its big line; an address the book does not name stands alone.
std::vector<FlowPart> named_from_book(std::vector<FlowPart> flow,
                                      const std::vector<tarn_core::store::Contact>& contacts);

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
