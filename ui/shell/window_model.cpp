/*
 * Answers the window's questions from plain values: which pages the sidebar lists, what a title
 * reads, which cluster is meant and which link opens a transaction. The page table is the one
 * shared piece of data, and titles are translated only when looked up. For the cluster selector,
 * one function builds the list, another gives a name's position in it and a third turns a position
 * back into a name, so all three must agree on the order.
 */
#include "ui/shell/window_model.hpp"

#include "core/model/cluster.hpp"
#include "core/model/i18n.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"

namespace tarn_vault::window {

namespace sv = tarn_core::signer_vars;
namespace text = tarn_core::text;

// Built on the first call and kept, so the returned reference stays valid. Each id must equal a
// content stack child's name, or activating its row does nothing.
const std::vector<NavSection>& nav_sections() {
  static const std::vector<NavSection> sections = {
      {"Wallet",
       {{"dashboard", "Dashboard", "view-grid-symbolic"},
        {"wallets", "Wallets", "network-workgroup-symbolic"},
        {"activity", "Activity", "view-list-symbolic"},
        {"assets", "Assets", "package-x-generic-symbolic"}}},
      {"Move",
       {{"send", "Send / Receive", "mail-send-symbolic"},
        {"swap", "Swap", "emblem-synchronizing-symbolic"},
        {"staking", "Staking", "network-server-symbolic"}}},
      {"Tools",
       {{"addressbook", "Address Book", "x-office-address-book-symbolic"},
        {"explorer", "Explorer", "edit-find-symbolic"},
        {"terminal", "Terminal", "utilities-terminal-symbolic"},
        {"desk", "Net worth desk", "view-paged-symbolic"}}},
      {"System", {{"settings", "Settings", "preferences-system-symbolic"}}},
  };
  return sections;
}

std::optional<std::string> nav_label(std::string_view id) {
  for (const auto& section : nav_sections())
    for (const auto& page : section.pages)
      if (page.id == id) return std::string(tarn_core::i18n::tr(page.title));
  return std::nullopt;
}

std::string signer_title(const pages::signer::SignerRequest& request) {
  return std::string(tarn_core::i18n::tr(pages::signer::window_title(request)));
}

std::string cluster_override(std::string_view settings_cluster, const std::optional<std::string>& env) {
  if (!env) return std::string(settings_cluster);
  // " DevNet " becomes "devnet" and gives "Devnet"; "custom" matches nothing, so the settings'
  // cluster stays.
  const std::string name = text::ascii_lower(text::trim(*env));
  if (name == "mainnet") return "Mainnet";
  if (name == "devnet") return "Devnet";
  if (name == "testnet") return "Testnet";
  return std::string(settings_cluster);
}

std::vector<std::string> cluster_choices(std::string_view settings_cluster) {
  std::vector<std::string> choices = {"Mainnet", "Devnet", "Testnet"};
  // Appended last, so positions 0 to 2 never shift.
  if (settings_cluster == "Custom") choices.emplace_back("Custom");
  return choices;
}

// Position 3 exists only in a list built for "Custom"; an unknown name gives 0, Mainnet.
std::size_t cluster_index(std::string_view settings_cluster) {
  if (settings_cluster == "Devnet") return 1;
  if (settings_cluster == "Testnet") return 2;
  if (settings_cluster == "Custom") return 3;
  return 0;
}

std::string cluster_at(const std::vector<std::string>& choices, std::size_t index) {
  // GTK's "nothing selected" position is the largest guint, so it lands here too.
  return index < choices.size() ? choices[index] : std::string("Mainnet");
}

}  // namespace tarn_vault::window

namespace tarn_vault::app {

std::optional<std::string> solscan_tx_url(std::string_view signature) {
  const std::string sig = tarn_core::text::trim(signature);
  if (sig.size() < 32 || sig.size() > 128) return std::nullopt;
  // Letters and digits only, so no slash or question mark can alter the link.
  for (char c : sig)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  // Mainnet's link is the plain "/tx/" page, without a cluster suffix.
  return tarn_core::cluster::Cluster::mainnet().explorer_tx_url(sig);
}

}  // namespace tarn_vault::app
