// A dApp's request through WalletConnect: the block that stands where
// another kind's chips stand (its run is sheet/dapp_run.cpp).
#include "ui/pages/signer/sheet/kinds/dapp.hpp"

#include "core/model/shown_text.hpp"

namespace tarn_vault::pages::signer {

namespace {

// Hosts the dApp title rule recognises in an origin.
constexpr std::string_view kOwnWebHost = "tarnwallet.app";
constexpr std::string_view kSwapWebHost = "jup.ag";

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Longer than any origin or link a person could read on the sheet.
constexpr std::size_t kWholeChars = 2048;

}  // namespace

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

}  // namespace tarn_vault::pages::signer
