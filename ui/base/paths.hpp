#pragma once
// layer: widget-free
// The installed data folder of the wallet program (style sheet, icons,
// fonts, brand and coin images), which is not the store's data directory.
// Nothing is cached: each call looks at the environment and the file system
// again. No GTK here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_vault::paths {

// True when the folder holds a theme style sheet under any of its names.
bool css_exists(const std::filesystem::path& folder);

// The installed data folder; always a path, which need not exist.
std::filesystem::path data_dir();
// The theme style sheet in it, or "css/tarn.css" inside it when none exists.
std::filesystem::path css_path();
// A brand image or action glyph by relative name ("actions/send-glyph-48.png").
std::optional<std::filesystem::path> brand_asset(std::string_view name);
// A coin image by file name ("solana.png").
std::optional<std::filesystem::path> coin_asset(std::string_view name);

// What the search depends on, for the functions above and for tests.
struct Inputs {
  std::optional<std::string> data_dir_env;         // TARN_DATA_DIR when set and valid text
  std::filesystem::path source_root;               // the source tree the program was built from
  std::optional<std::filesystem::path> program;    // the running program, links resolved
  std::optional<std::string> home;                 // HOME when set
  std::optional<std::string> brand_dir_env;        // TARN_BRAND_DIR when set and valid text
};
Inputs current_inputs();

std::filesystem::path data_dir_from(const Inputs& in);
std::optional<std::filesystem::path> brand_asset_from(const Inputs& in, std::string_view name);
std::optional<std::filesystem::path> coin_asset_from(const Inputs& in, std::string_view name);

}  // namespace tarn_vault::paths
