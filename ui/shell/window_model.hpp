#pragma once
// What the main window shows and chooses, without any widget: the navigation
// table, titles, the cluster selector's entries and the start-up overrides.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/base/app_id.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::window {

struct NavPage {
  std::string_view id;  // stack child name and row widget name
  std::string_view title;
  std::string_view icon;
};

struct NavSection {
  std::string_view title;
  std::vector<NavPage> pages;
};

// The sidebar, in order. Titles are the untranslated ids.
const std::vector<NavSection>& nav_sections();

// The translated title of a page, or nothing for an id not in the table.
std::optional<std::string> nav_label(std::string_view id);

// Any of TARN_SIGNER, TARN_CREATE, TARN_IMPORT, TARN_REVEAL: the request reader's.
using pages::signer::signer_mode;
// The translated title of the signer window: the request's kind, as its sheet names it.
std::string signer_title(const pages::signer::SignerRequest& request);

// The settings' cluster after a TARN_CLUSTER override: "mainnet", "devnet"
// and "testnet" (trimmed, any case) name a cluster; anything else keeps it.
std::string cluster_override(std::string_view settings_cluster, const std::optional<std::string>& env);

// The header's cluster selector. "Custom" is listed, last, only while the
// settings say Custom, so the selector never claims a public cluster for a
// custom endpoint.
std::vector<std::string> cluster_choices(std::string_view settings_cluster);
std::size_t cluster_index(std::string_view settings_cluster);
// The cluster text an entry stands for; an index past the list is Mainnet.
std::string cluster_at(const std::vector<std::string>& choices, std::size_t index);

}  // namespace tarn_vault::window

namespace tarn_vault::app {

// The block explorer's page of one transaction for the "open-solscan"
// action: the trimmed signature must be 32 to 128 ASCII letters and digits.
std::optional<std::string> solscan_tx_url(std::string_view signature);

}  // namespace tarn_vault::app
