// layer: widget-free
#include "ui/base/paths.hpp"

#include <array>
#include <cstdlib>
#include <vector>
#include <system_error>

#include "core/model/text.hpp"

namespace tarn_vault::paths {

namespace fs = std::filesystem;

namespace {

// The order is the preference: css_path returns the first that exists, while any one of them marks
// a folder as a data folder.
constexpr std::array<std::string_view, 3> kStyleSheets = {"css/tarn.css", "css/tarn-vault.css", "css/mossbank.css"};
constexpr std::string_view kSystemDataDir = "/usr/share/tarn-wallet";

// Any kind of entry counts, links followed.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A missing entry, a folder or a failed status call gives false. An empty asset name therefore
// yields nothing, since it joins to the folder itself.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

std::string_view without_leading_slashes(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

}  // namespace

bool css_exists(const fs::path& folder) {
  for (auto name : kStyleSheets) {
    if (entry_exists(folder / name)) return true;
  }
  return false;
}

// Gathers what the searches take from the process, so that the "_from" functions depend only on
// their argument and the files on disk.
Inputs current_inputs() {
  Inputs in;
  in.data_dir_env = tarn_core::text::env_raw("TARN_DATA_DIR");
  in.source_root = fs::path(TARN_SOURCE_DATA_DIR).parent_path();
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, program stays empty and the search skips the folders near the
  // executable.
  if (!ec && !exe.empty()) in.program = exe;
  if (auto home = tarn_core::text::env_bytes("HOME")) in.home = *home;
  in.brand_dir_env = tarn_core::text::env_raw("TARN_BRAND_DIR");
  return in;
}

// The first match wins: the variable, the source tree, folders beside the program, the home
// folder, then the system folder. The variable's value and the final fallback are returned without
// looking for a style sheet.
fs::path data_dir_from(const Inputs& in) {
  if (in.data_dir_env) return fs::path(*in.data_dir_env);
  const fs::path source_data = in.source_root / "data";
  if (css_exists(source_data)) return source_data;
  if (in.program && in.program->has_parent_path()) {
    const fs::path folder = in.program->parent_path();
    // For a program in /opt/x/bin the first candidate is /opt/x/bin/../share/tarn-wallet; the ".."
    // stays in the returned path.
    for (std::string_view rel : {"../share/tarn-wallet", "../share/tarn-vault", "data", "../../data"}) {
      fs::path candidate = folder / rel;
      if (css_exists(candidate)) return candidate;
    }
  }
  if (!in.home) return fs::path(kSystemDataDir);
  const fs::path share = fs::path(*in.home) / ".local/share";
  for (std::string_view rel : {"tarn-wallet", "tarn-vault", "mossbank-wallet"}) {
    fs::path candidate = share / rel;
    if (css_exists(candidate)) return candidate;
  }
  return fs::path(kSystemDataDir);
}

std::optional<fs::path> brand_asset_from(const Inputs& in, std::string_view name) {
  // A leading "/" would make the name replace the folder when joined.
  const std::string rel(without_leading_slashes(name));
  std::vector<fs::path> candidates = {in.source_root / "tarn_wallet/assets/brand" / rel,
                                      data_dir_from(in) / "brand" / rel};
  // Added last, so this folder only supplies files the first two lack and does not override them.
  if (in.brand_dir_env) candidates.push_back(fs::path(*in.brand_dir_env) / rel);
  for (const auto& c : candidates) {
    if (regular_file(c)) return c;
  }
  return std::nullopt;
}

// Searches as brand_asset_from does, but with no folder from the environment.
std::optional<fs::path> coin_asset_from(const Inputs& in, std::string_view name) {
  const std::string rel(without_leading_slashes(name));
  for (const auto& c : {in.source_root / "tarn_wallet/assets/coins" / rel, data_dir_from(in) / "coins" / rel}) {
    if (regular_file(c)) return c;
  }
  return std::nullopt;
}

// Nothing is cached: each call reads the environment and probes the folders again.
fs::path data_dir() { return data_dir_from(current_inputs()); }

fs::path css_path() {
  const fs::path dir = data_dir();
  for (auto name : kStyleSheets) {
    if (entry_exists(dir / name)) return dir / name;
  }
  // With no style sheet present the preferred path is still returned, so the result may name a
  // file that does not exist.
  return dir / "css/tarn.css";
}

std::optional<fs::path> brand_asset(std::string_view name) { return brand_asset_from(current_inputs(), name); }
std::optional<fs::path> coin_asset(std::string_view name) { return coin_asset_from(current_inputs(), name); }

}  // namespace tarn_vault::paths
