/*
 * Fills temporary folders with font files, passes them to tarn_vault::fonts, and checks which
 * entries are taken, in what order, and what is written to stderr. The listing test needs only
 * names, so its files hold a placeholder. The registration tests copy one installed font under
 * several names and read the result back out of the FcConfig. register_bundled_fonts takes no
 * configuration, so its test must make one current before the call.
 */
#include "ui/app/fonts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

// The files of a configuration's application font set, in the order added.
std::vector<std::string> application_fonts(FcConfig* config) {
  std::vector<std::string> out;
  // Null when the configuration has no application fonts, hence the check in the loop. The set
  // belongs to the configuration and is not freed here.
  FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    // The string stays owned by the pattern, so it is copied and never freed.
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
      out.push_back(fs::path(reinterpret_cast<const char*>(file)).filename().string());
    }
  }
  return out;
}

TEST(Fonts, AdwaitaFilesByNameInByteOrder) {
  tarn_test::TempDir dir;
  for (const char* name : {"AdwaitaSans-Regular.ttf", "AdwaitaMono-Regular.ttf", "AdwaitaSans-Italic.ttf",
                           "Adwaita-Sans.ttf", "adwaitasans.ttf", "AdwaitaSans", "AdwaitaMonoX", "Inter.ttf",
                           "AdwaitaSans-README"}) {
    tarn_test::write_text(dir / name, "x");
  }
  fs::create_directories(dir / "AdwaitaSans-folder");
  // Matching is case-sensitive and ignores extension and file type, so even a folder is listed.
  // Byte order puts '-' (0x2d) before 'X' (0x58), and "README" before "Regular" because 'E' is
  // below 'e'; a locale-aware sort could differ.
  EXPECT_EQ(names(tarn_vault::fonts::adwaita_entries(dir.path())),
            (std::vector<std::string>{"AdwaitaMono-Regular.ttf", "AdwaitaMonoX", "AdwaitaSans", "AdwaitaSans-Italic.ttf",
                                      "AdwaitaSans-README", "AdwaitaSans-Regular.ttf", "AdwaitaSans-folder"}));
  EXPECT_TRUE(tarn_vault::fonts::adwaita_entries(dir / "missing").empty());
}

TEST(Fonts, RegistersFontsAndReportsOnlyWhatFontconfigRejects) {
  if (!fs::exists(kInter)) GTEST_SKIP() << "fonts-inter is not installed";
  tarn_test::TempDir dir;
  fs::copy_file(kInter, dir / "AdwaitaSans-Regular.ttf");
  fs::copy_file(kInter, dir / "AdwaitaMono-Regular.ttf");
  tarn_test::write_text(dir / "AdwaitaSans-README", "not a font");

  FcConfig* config = FcConfigCreate();
  testing::internal::CaptureStderr();
  tarn_vault::fonts::add_dir(config, dir.path());
  // A missing file must stay silent: the expected stderr holds only the README line.
  tarn_vault::fonts::add_file(config, dir / "missing.ttf");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(application_fonts(config), (std::vector<std::string>{"AdwaitaMono-Regular.ttf", "AdwaitaSans-Regular.ttf"}));
  EXPECT_EQ(err, "tarn-vault: could not register font " + (dir / "AdwaitaSans-README").string() + "\n");
  FcConfigDestroy(config);
}

TEST(Fonts, TheBundledInterFilesAreRegisteredInOrder) {
  tarn_test::TempDir data;
  fs::create_directories(data / "fonts");
  // A data folder without fonts is silent.
  tarn_test::ScopedEnv env("TARN_DATA_DIR", data.path().string());
  // Fontconfig's own caches go at the end (FcFini), or the leak check counts them.
  struct Fini {
    // A destructor also covers the early returns of ASSERT_TRUE and GTEST_SKIP.
    ~Fini() { FcFini(); }
  } fini;
  FcConfig* config = FcConfigCreate();
  ASSERT_TRUE(FcConfigSetCurrent(config));
  FcConfigDestroy(config);  // the current configuration holds its own reference
  testing::internal::CaptureStderr();
  tarn_vault::fonts::register_bundled_fonts();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  if (!fs::exists(kInter)) GTEST_SKIP() << "fonts-inter is not installed";
  for (const char* name : {"Inter-Bold.ttf", "Inter-Regular.ttf", "Inter-SemiBold.ttf", "Inter-Medium.ttf"}) {
    fs::copy_file(kInter, data / "fonts" / name);
  }
  // A second configuration starts with no application fonts, so the first call cannot affect the
  // result.
  FcConfig* fresh = FcConfigCreate();
  ASSERT_TRUE(FcConfigSetCurrent(fresh));
  FcConfigDestroy(fresh);
  tarn_vault::fonts::register_bundled_fonts();
  auto added = application_fonts(fresh);
  // The system's Adwaita files, if any, come first.
  ASSERT_GE(added.size(), 4u);
  // The expected order is neither alphabetical nor the order of copying, so it must come from the
  // registration itself. The size check above keeps end() - 4 in range.
  EXPECT_EQ(std::vector<std::string>(added.end() - 4, added.end()),
            (std::vector<std::string>{"Inter-Regular.ttf", "Inter-Medium.ttf", "Inter-SemiBold.ttf", "Inter-Bold.ttf"}));
}

}  // namespace
