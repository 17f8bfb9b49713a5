/*
 * Gathers font files by two routes and hands each to the current fontconfig configuration: Adwaita
 * files found by scanning fixed system folders, then a fixed list of Inter files under the data
 * folder. Both routes end in the same step, which passes over a missing file in silence and prints
 * a message for a rejected one. No failure is returned to the caller, so start-up goes on with
 * whatever fonts were accepted.
 */
#include "ui/app/fonts.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/model/text.hpp"
#include "ui/base/paths.hpp"

namespace tarn_vault::fonts {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMinNameBytes = 11;  // "AdwaitaSans" / "AdwaitaMono"

}  // namespace

const std::vector<fs::path>& system_font_dirs() {
  static const std::vector<fs::path> dirs = {"/usr/share/fonts/adwaita", "/usr/share/fonts/opentype/adwaita",
                                             "/usr/share/fonts/truetype/adwaita", "/usr/share/fonts/Adwaita"};
  return dirs;
}

const std::vector<std::string>& bundled_font_files() {
  static const std::vector<std::string> files = {"Inter-Regular.ttf", "Inter-Medium.ttf", "Inter-SemiBold.ttf",
                                                 "Inter-Bold.ttf"};
  return files;
}

std::vector<fs::path> adwaita_entries(const fs::path& folder) {
  std::vector<fs::path> kept;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return kept;  // missing or unreadable: skipped quietly
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!tarn_core::text::valid_utf8(name) || name.size() < kMinNameBytes) continue;
    if (name.rfind("AdwaitaSans", 0) != 0 && name.rfind("AdwaitaMono", 0) != 0) continue;
    kept.push_back(it->path());
  }
  // A directory is listed in no particular order; sorting by file name makes the registration
  // order the same on each run.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return kept;
}

void add_file(FcConfig* config, const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec) || ec) return;
  const std::string text = file.string();
  // fontconfig takes a C string, so a path holding a NUL byte would be cut short and name another
  // file.
  if (!tarn_core::text::valid_utf8(text) || text.find('\0') != std::string::npos) return;
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(text.c_str()))) {
    std::fprintf(stderr, "tarn-vault: could not register font %s\n", text.c_str());
  }
}

void add_dir(FcConfig* config, const fs::path& folder) {
  for (const auto& entry : adwaita_entries(folder)) add_file(config, entry);
}

void register_bundled_fonts() {
  // The configuration stays owned by fontconfig, so it is not destroyed here.
  FcConfig* config = FcConfigGetCurrent();
  if (config == nullptr) {
    std::fputs("tarn-vault: fontconfig has no current config\n", stderr);
    return;
  }
  for (const auto& dir : system_font_dirs()) add_dir(config, dir);
  const fs::path fonts = paths::data_dir() / "fonts";
  for (const auto& name : bundled_font_files()) add_file(config, fonts / name);
}

}  // namespace tarn_vault::fonts
