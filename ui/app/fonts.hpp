#pragma once
// The program's own fonts: the system's Adwaita Sans and Mono files and the
// Inter files of the installed data folder become application fonts of the
// current fontconfig configuration, whatever the system's configuration
// holds. Called once at start-up, before any window exists.
#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarn_vault::fonts {

void register_bundled_fonts();
// Registers the Adwaita files of one folder, in file-name order.
void add_dir(FcConfig* config, const std::filesystem::path& folder);
// Registers one font file; a file fontconfig rejects is reported on stderr.
void add_file(FcConfig* config, const std::filesystem::path& file);

// The entries of a folder that add_dir registers, in order: names of at
// least 11 bytes that start with "AdwaitaSans" or "AdwaitaMono".
std::vector<std::filesystem::path> adwaita_entries(const std::filesystem::path& folder);

// The system folders searched for Adwaita fonts, in order.
const std::vector<std::filesystem::path>& system_font_dirs();
// The Inter files taken from the data folder's "fonts", in order.
const std::vector<std::string>& bundled_font_files();

}  // namespace tarn_vault::fonts
