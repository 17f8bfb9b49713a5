// The dApp answer and its result file: the exact text, the reading of the
// request's id, method and send flag, and a file written owner-only, never
// through a planted link.
#include "ui/pages/signer/runs/dapp_model.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/support.hpp"

namespace sg = tarn_vault::pages::signer;
using nlohmann::json;

namespace {

// Fixes the exact text of a dApp answer, the fields a plan takes from a request, and which paths
// the answer may be written to. The text tests compare whole strings, so a change of indentation,
// key order or ending shows up. The file tests each work in temporary directories: they call
// write_wc_answer, then read back the contents, the mode and the number of entries, so a refused
// write must also leave the disk as it was.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// lstat looks at the path itself, so a link would not be reported with its target's mode. The mask
// drops the file type and keeps the permission bits: 0100600 becomes 0600.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(DappAnswer, TheResultFileTextIsIndentedSortedAndUnterminated) {
  // The quote in the id must come out escaped, or the file would not parse as JSON.
  EXPECT_EQ(sg::wc_answer_text(sg::wc_rejection("r\"1")), "{\n  \"error\": \"User rejected\",\n  \"id\": \"r\\\"1\",\n  \"ok\": false\n}");
  // The keys are given out of order on purpose; nlohmann's default object keeps them sorted by
  // name, which is the order expected below.
  json several = {{"signature", "5s"}, {"ok", true}, {"method", "solana_signAllTransactions"}, {"id", ""},
                  {"transactions", {"AQ==", "Ag=="}}};
  EXPECT_EQ(sg::wc_answer_text(several),
            "{\n  \"id\": \"\",\n  \"method\": \"solana_signAllTransactions\",\n  \"ok\": true,\n  \"signature\": \"5s\",\n"
            "  \"transactions\": [\n    \"AQ==\",\n    \"Ag==\"\n  ]\n}");
  EXPECT_EQ(sg::wc_answer_text({{"transactions", json::array()}}), "{\n  \"transactions\": []\n}");
}

TEST(DappAnswer, WhatTheRunTakesFromTheRequest) {
  struct Case {
    const char* what;
    json request;
    // A missing origin becomes "dApp", while one that is present but empty stays empty. Both cases
    // are in the table.
    std::string id, method, origin;
    bool send;
  } cases[] = {
      {"a numeric id is answered as empty", {{"id", 7}, {"method", "solana_signTransaction"}}, "", "solana_signTransaction",
       "dApp", false},
      {"sign and send sends", {{"id", "a"}, {"method", "solana_signAndSendTransaction"}, {"origin", ""}}, "a",
       "solana_signAndSendTransaction", "", true},
      {"send true sends", {{"method", "solana_signTransaction"}, {"send", true}}, "", "solana_signTransaction", "dApp", true},
      {"send as a string does not", {{"method", "x"}, {"send", "true"}}, "", "x", "dApp", false},
      {"not an object", json::array(), "", "", "dApp", false},
  };
  for (const auto& c : cases) {
    // The request goes in as text, as it would come from a file, so parsing is tested too. Even a
    // top-level array must give a plan with empty fields and not throw.
    const auto plan = sg::dapp_plan("request.json", c.request.dump());
    EXPECT_EQ(plan.id, c.id) << c.what;
    EXPECT_EQ(plan.method, c.method) << c.what;
    EXPECT_EQ(sg::wc_origin(plan), c.origin) << c.what;
    // Sending follows from the method name or from a boolean true; the string "true" does not
    // count.
    EXPECT_EQ(plan.send, c.send) << c.what;
  }
}

// The answer goes to a new file, or whole over the empty one the launcher
// made, owner-only; a file that already holds something is left as it is.
TEST(DappResultFile, OnlyANewOrEmptyFileTakesTheAnswerOwnerOnly) {
  tarn_test::TempDir dir;
  const auto answer = sg::wc_answer_text(sg::wc_rejection("r1"));
  const auto fresh = dir / "fresh.json";
  ASSERT_TRUE(sg::write_wc_answer(fresh, sg::wc_rejection("r1")));
  EXPECT_EQ(read(fresh), answer);
  EXPECT_EQ(mode_of(fresh), 0600u);

  const auto empty = dir / "empty.json";
  tarn_test::write_text(empty, "");
  // Set explicitly, so the starting mode does not depend on the umask. Ending at 0600 then shows
  // that the write narrowed it.
  ASSERT_EQ(::chmod(empty.c_str(), 0644), 0);
  ASSERT_TRUE(sg::write_wc_answer(empty, sg::wc_rejection("r1")));
  EXPECT_EQ(read(empty), answer);
  EXPECT_EQ(mode_of(empty), 0600u);

  const auto full = dir / "full.json";
  tarn_test::write_text(full, "an older answer that stays");
  auto written = sg::write_wc_answer(full, sg::wc_rejection("r1"));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text().find("it already holds something"), std::string::npos) << written.error().text();
  EXPECT_EQ(read(full), "an older answer that stays");
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 3);
}

// The vault's own file, however the path reaches it, is never written.
TEST(DappResultFile, TheVaultIsNeverTheResultFile) {
  tarn_test::TempDir home;
  tarn_test::TempDir elsewhere;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  // With this variable unset, the config folder is found from HOME, which points at the temporary
  // directory.
  tarn_test::ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  const auto data = home / ".local/share/tarn-wallet";
  std::filesystem::create_directories(data);
  const std::string vault = R"({"active_id":"w1","wallets":[{"id":"w1","vault":"sealed"}]})";
  tarn_test::write_text(data / "wallets.json", vault);
  // A path through this link does not name the wallet's folder in its text, so comparing strings
  // would miss it; the path has to be resolved.
  std::filesystem::create_directory_symlink(data, elsewhere / "innocent");
  std::filesystem::create_directories(home / ".config/tarn-wallet");
  // The rule covers the folders and not just the vault file: other.json does not exist yet, and
  // the last path lies in the config folder.
  for (const auto& path : {data / "wallets.json", elsewhere / "innocent" / "wallets.json", data / "other.json",
                           home / ".config/tarn-wallet/answer.json"}) {
    auto written = sg::write_wc_answer(path, sg::wc_rejection("r1"));
    ASSERT_FALSE(written) << path;
    EXPECT_NE(written.error().text().find("inside the wallet's own folders"), std::string::npos) << written.error().text();
  }
  EXPECT_EQ(read(data / "wallets.json"), vault);
  EXPECT_FALSE(std::filesystem::exists(data / "other.json"));
  // Only wallets.json is left, so the refused writes created nothing beside it, not even a
  // temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), std::filesystem::directory_iterator()), 1);
}

TEST(DappResultFile, APlantedLinkIsRefusedAndItsTargetUntouched) {
  tarn_test::TempDir dir;
  const auto target = dir / "elsewhere.txt";
  tarn_test::write_text(target, "keep me");
  std::filesystem::create_symlink(target, dir / "answer.json");
  auto written = sg::write_wc_answer(dir / "answer.json", sg::wc_rejection("r1"));
  ASSERT_FALSE(written);
  EXPECT_EQ(read(target), "keep me");
  // The link must also still be there: replacing it with a regular file would spare the target but
  // is not a refusal.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "answer.json"));
}

}  // namespace
