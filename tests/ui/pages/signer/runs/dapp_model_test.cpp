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

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(DappAnswer, TheResultFileTextIsIndentedSortedAndUnterminated) {
  EXPECT_EQ(sg::wc_answer_text(sg::wc_rejection("r\"1")), "{\n  \"error\": \"User rejected\",\n  \"id\": \"r\\\"1\",\n  \"ok\": false\n}");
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
    const auto plan = sg::dapp_plan("request.json", c.request.dump());
    EXPECT_EQ(plan.id, c.id) << c.what;
    EXPECT_EQ(plan.method, c.method) << c.what;
    EXPECT_EQ(sg::wc_origin(plan), c.origin) << c.what;
    EXPECT_EQ(plan.send, c.send) << c.what;
  }
}

TEST(DappResultFile, ReplacedWholeAndOwnerOnly) {
  tarn_test::TempDir dir;
  const auto path = dir / "answer.json";
  tarn_test::write_text(path, "an older and much longer answer that must not survive");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(sg::write_wc_answer(path, sg::wc_rejection("r1")));
  EXPECT_EQ(read(path), sg::wc_answer_text(sg::wc_rejection("r1")));
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(DappResultFile, APlantedLinkIsRefusedAndItsTargetUntouched) {
  tarn_test::TempDir dir;
  const auto target = dir / "elsewhere.txt";
  tarn_test::write_text(target, "keep me");
  std::filesystem::create_symlink(target, dir / "answer.json");
  auto written = sg::write_wc_answer(dir / "answer.json", sg::wc_rejection("r1"));
  ASSERT_FALSE(written);
  EXPECT_EQ(read(target), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "answer.json"));
}

}  // namespace
