// The compute budget and memo in front of a run's instructions, and the
// readers that refuse a request before any worker starts.
#include <gtest/gtest.h>

#include <map>

#include "core/model/signer_vars.hpp"
#include "core/store/paths.hpp"
#include "core/tx/system.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/plans/values.hpp"
#include "ui/pages/signer/runs/runs.hpp"
#include "ui/pages/signer/runs/send.hpp"
#include "ui/pages/signer/runs/stake.hpp"
#include "ui/pages/signer/runs/swap.hpp"
#include "tests/support/keys.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;

namespace {

using signer_test::request_of;

// Adds up `size` bytes starting at `from`, the lowest byte first: A8 61 gives 168 + 97 × 256 =
// 25,000. `at` throws when the data is too short, so a truncated instruction fails the test
// instead of being read past its end. `size` must stay at 8 or below, the width of the result.
std::uint64_t little_endian(const tc::bytes::Bytes& data, std::size_t from, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t(data.at(from + i)) << (8 * i);
  return value;
}

const std::string kDest = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

}  // namespace

TEST(ComputeBudget, PriceAndLimitComeFromTheSheetOrTheEnvironment) {
  const struct {
    const char* name;
    // Signed so that -1 can mean "nothing picked", because 0 is a real pick that must win over the
    // environment.
    std::int64_t chosen;
    std::map<std::string, std::string> env;
    // What the units fall back to when the environment's value can't be used. The 2^32 row passes
    // 400,000 where the others pass 80,000, so a fallback fixed at one number would fail.
    std::uint32_t default_units;
    std::optional<std::uint64_t> price;  // none: no budget instructions at all
    // Not compared when `price` is none, so the 0 in those rows is only a filler.
    std::uint32_t units;
  } cases[] = {
      {"nothing set", -1, {}, 80'000, 25'000, 80'000},
      {"price 0 from the environment", -1, {{sv::kPriorityMicrolamports, "0"}}, 80'000, std::nullopt, 0},
      {"price 0 picked beats the environment", 0, {{sv::kPriorityMicrolamports, "5000"}}, 80'000, std::nullopt, 0},
      {"picked price beats the environment", 7, {{sv::kPriorityMicrolamports, "5000"}}, 80'000, 7, 80'000},
      {"letters", -1, {{sv::kPriorityMicrolamports, "abc"}}, 80'000, 25'000, 80'000},
      {"negative", -1, {{sv::kPriorityMicrolamports, "-5"}}, 80'000, 25'000, 80'000},
      {"plus sign", -1, {{sv::kPriorityMicrolamports, " +300 "}}, 80'000, 300, 80'000},
      {"price overflow", -1, {{sv::kPriorityMicrolamports, "18446744073709551616"}}, 80'000, 25'000, 80'000},
      {"units 0", -1, {{sv::kComputeUnits, "0"}}, 80'000, 25'000, 80'000},
      {"units 2^32", -1, {{sv::kComputeUnits, "4294967296"}}, 400'000, 25'000, 400'000},
      {"units 2^32-1", -1, {{sv::kComputeUnits, "4294967295"}}, 80'000, 25'000, 4'294'967'295u},
      {"units with plus", -1, {{sv::kComputeUnits, "+1200"}}, 80'000, 25'000, 1'200},
  };
  const auto transfer = tc::tx::system_transfer(tarn_test::key(kDest), tarn_test::key(kDest), 1);
  for (const auto& c : cases) {
    auto request = request_of(c.env);
    if (c.chosen >= 0) request.chosen_price_micro = static_cast<std::uint64_t>(c.chosen);
    auto out = sg::with_budget_units({transfer}, c.default_units, request);
    // A price of 0 drops the unit limit as well as the price: the run's instructions come back
    // unchanged.
    if (!c.price) {
      EXPECT_EQ(out, std::vector{transfer}) << c.name;
      continue;
    }
    // The checks below index three elements, so a wrong count has to stop the test here.
    ASSERT_EQ(out.size(), 3u) << c.name;
    EXPECT_EQ(out[0], tc::tx::set_compute_unit_limit(c.units)) << c.name;
    EXPECT_EQ(out[1].program_id, tc::tx::ids::kComputeBudgetProgram) << c.name;
    // Byte 0 tells which budget instruction this is; the price is the eight bytes after it.
    EXPECT_EQ(little_endian(out[1].data, 1, 8), *c.price) << c.name;
    EXPECT_EQ(out[2], transfer) << c.name;
  }
}

TEST(ComputeBudget, MemoIsCutToTwoHundredCharacters) {
  const std::string signer = kDest;
  std::string long_memo;
  // 250 characters make 375 bytes here. A cut at 200 bytes would end inside an "é", after only 133
  // characters.
  for (int i = 0; i < 250; ++i) long_memo += (i % 2 ? "é" : "a");  // two-byte letters count once
  std::string first_200;
  for (int i = 0; i < 200; ++i) first_200 += (i % 2 ? "é" : "a");
  const struct {
    const char* name;
    std::optional<std::string> memo;
    std::optional<std::string> sent;
  } cases[] = {
      {"unset", std::nullopt, std::nullopt},
      {"spaces only", "   ", std::nullopt},
      {"trimmed", "  invoice 7 ", "invoice 7"},
      {"250 characters", long_memo, first_200},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    // An unset memo leaves the key out altogether, while "spaces only" stores a blank value; both
    // must give no instruction rather than an empty memo.
    if (c.memo) vars[sv::kSendMemo] = *c.memo;
    auto ix = sg::send_memo_ix(tarn_test::key(signer), request_of(vars));
    if (!c.sent) {
      EXPECT_FALSE(ix) << c.name;
      continue;
    }
    ASSERT_TRUE(ix) << c.name;
    EXPECT_EQ(*ix, tc::tx::memo(tarn_test::key(signer), *c.sent)) << c.name;
  }
}

TEST(RunInputs, SecretByteListIsRefusedWholeWhenAnElementIsNotAByte) {
  const struct {
    const char* json;
    // None means the list is refused, which differs from an empty list: "[]" is accepted as zero
    // bytes. 300 narrowed to a byte would be 44, making the third row pass for the first, so a
    // wrapped element can't go unnoticed.
    std::optional<std::vector<std::uint8_t>> bytes;
  } cases[] = {
      {"[1, 44, 255]", std::vector<std::uint8_t>{1, 44, 255}},
      {"[]", std::vector<std::uint8_t>{}},
      {"[1, 300, 255]", std::nullopt},
      {"[1, -1]", std::nullopt},
      {"[1, 2.5]", std::nullopt},
      {"[1, \"2\"]", std::nullopt},
      {"[1, null]", std::nullopt},
      {"{\"0\": 1}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto bytes = sg::secret_byte_list(nlohmann::json::parse(c.json));
    // Stops on a mismatch, so `bytes` is dereferenced below only when it holds a value.
    ASSERT_EQ(bool(bytes), c.bytes.has_value()) << c.json;
    if (c.bytes) {
      EXPECT_EQ(std::vector<std::uint8_t>(bytes->span().begin(), bytes->span().end()), *c.bytes) << c.json;
    }
  }
}

TEST(RunInputs, SignatureIsTheFirstLineTrimmed) {
  // The carriage return goes with the spaces, and the second line doesn't reach the result.
  EXPECT_EQ(sg::signature_line("  5sig \r\nNonceAddr"), "5sig");
  EXPECT_EQ(sg::signature_line("5sig"), "5sig");
  EXPECT_EQ(sg::signature_line(""), "");
}
