// The one writer of files the environment names: never the wallet's own
// files, however the path reaches them, never through a link, and a file
// that shares the vault's bytes through a hard link is replaced by name.
#include "core/store/named_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = tarn_core::store;
using tarn_core::error::Kind;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::write_text;

constexpr const char* kVault = R"({"active_id":"w1","wallets":[{"id":"w1","secret":"sealed"}]})";
constexpr const char* kPicture = "\x89PNG\r\n\x1a\n a picture";

class NamedFile : public ::testing::Test {
 protected:
  TempDir home;
  TempDir elsewhere;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (home / "conf").string()};
  ScopedEnv cache{"XDG_CACHE_HOME", (home / "cached").string()};
  fs::path data = home / ".local/share/tarn-wallet";
  fs::path vault = data / "wallets.json";

  void SetUp() override {
    for (const auto& dir : {data, home / "conf/tarn-wallet", home / "cached/tarn-wallet/idl"}) {
      fs::create_directories(dir);
    }
    write_text(vault, kVault);
  }

  // Everything in the wallet's data folder, by name and bytes.
  std::string data_listing() const {
    std::string out;
    for (const auto& name : tarn_test::folder_names(data)) out += name + "=" + read_text(data / name) + "\n";
    return out;
  }
};

TEST_F(NamedFile, NothingOfTheWalletsOwnIsEverWritten) {
  const fs::path out = elsewhere.path();
  fs::create_directory_symlink(data, out / "looks-harmless");
  fs::create_symlink(vault, out / "link.png");
  const std::string inside = "it is inside the wallet's own folders";
  struct Case {
    fs::path path;
    std::string why;
  } cases[] = {
      {vault, inside},
      {data / "other.png", inside},
      {data, inside},
      {home / ".local/share/tarn-vault/wallets.json", inside},
      {home / ".local/share/mossbank-wallet/wallets.json", inside},
      {home / "conf/tarn-wallet/agents.json", inside},
      {home / "cached/tarn-wallet/idl/shot.png", inside},
      {home / ".cache/tarn-wallet/shot.png", inside},
      {out / "looks-harmless/wallets.json", inside},
      {out / "." / ".." / out.filename() / "looks-harmless" / "settings.json", inside},
      {out / "looks-harmless/new-folder/shot.png", inside},
      {out / "link.png", "it is a symbolic link"},
      {out / "..", "it names no file"},
  };
  const std::string before = data_listing();
  for (const store::NamedFile& kind : {store::kScreenshot, store::kLastMintRecord, store::kDappAnswer}) {
    for (const auto& c : cases) {
      const std::string want = "The " + std::string(kind.what) + " cannot go to " + c.path.string() + ": " + c.why;
      EXPECT_EQ(store::named_file_refusal(kind, c.path.string()), want) << c.path;
      const auto written = store::write_named_file(kind, c.path, kPicture);
      ASSERT_FALSE(written) << kind.what << " at " << c.path;
      EXPECT_EQ(written.error().kind(), Kind::Message);
      EXPECT_EQ(written.error().text(), want);
    }
  }
  // Byte for byte, and no temporary file left beside it.
  EXPECT_EQ(read_text(vault), kVault);
  EXPECT_EQ(data_listing(), before);
  EXPECT_TRUE(fs::is_symlink(out / "link.png"));
  EXPECT_FALSE(fs::exists(data / "new-folder"));
}

// Outside the wallet's folders: a screenshot and the last-mint record
// replace a file by its name, the dApp's answer takes only a new or empty one.
TEST_F(NamedFile, WhatMayStandAtTheNameDependsOnTheFile) {
  const fs::path out = elsewhere.path();
  ASSERT_EQ(::link(vault.c_str(), (out / "hard.png").c_str()), 0);
  write_text(out / "old.png", "an older picture");
  ASSERT_EQ(::chmod((out / "old.png").c_str(), 0644), 0);
  write_text(out / "empty.json", "");
  const std::string full = "it already holds something; the answer goes only to a new or empty file";
  struct Case {
    store::NamedFile kind;
    fs::path path;
    std::string refused;  // empty: written
  } cases[] = {
      // A hard link shares the vault's bytes, never its name: the name is replaced.
      {store::kScreenshot, out / "hard.png", ""},
      {store::kScreenshot, out / "old.png", ""},
      {store::kScreenshot, out / "new.png", ""},
      {store::kLastMintRecord, out / "old.png", ""},
      {store::kDappAnswer, out / "old.png", full},
      {store::kDappAnswer, out / "empty.json", ""},
      {store::kDappAnswer, out / "answer.json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind.what) + " at " + c.path.string());
    const std::string before = fs::exists(c.path) ? read_text(c.path) : "";
    const auto written = store::write_named_file(c.kind, c.path, kPicture);
    if (!c.refused.empty()) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().text(), "The " + std::string(c.kind.what) + " cannot go to " + c.path.string() +
                                            ": " + c.refused);
      EXPECT_EQ(read_text(c.path), before);
      continue;
    }
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(read_text(c.path), kPicture);
    EXPECT_EQ(tarn_test::file_mode(c.path), 0600u);
  }
  EXPECT_EQ(read_text(vault), kVault);
  EXPECT_EQ(tarn_test::folder_names(out).size(), 5u);  // no temporary file left
}

// A screenshot never makes a folder; the last-mint record makes its own, owner-only.
TEST_F(NamedFile, OnlyTheLastMintRecordMakesItsFolder) {
  const fs::path shot = elsewhere / "missing/shot.png";
  const auto refused = store::write_named_file(store::kScreenshot, shot, kPicture);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::Io);
  EXPECT_FALSE(fs::exists(elsewhere / "missing"));

  const fs::path record = elsewhere / "new/folder/mint.json";
  ASSERT_TRUE(store::write_named_file(store::kLastMintRecord, record, "{}"));
  EXPECT_EQ(read_text(record), "{}");
  EXPECT_EQ(tarn_test::file_mode(elsewhere / "new/folder"), 0700u);
}

}  // namespace
