// The request's amounts as exact decimals: read once before their decimals
// are known, they count exactly what the amount reader counts once they are.
#include "ui/pages/signer/plans/values.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/model/format.hpp"

namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;

namespace {

// Takes each text to raw units by two routes, parse_ui_amount in one step and parse_decimal
// followed by in_decimals, and requires the same number or the same error text from both. Value
// and error are folded into one string here, so a refusal by one route alone, or in other words,
// counts as a difference.
std::string outcome(const tc::Result<std::uint64_t>& raw) { return raw ? std::to_string(*raw) : raw.error().text(); }

TEST(ExactDecimal, CountsWhatTheAmountReaderCountsInEveryDecimals) {
  const char* texts[] = {"0",        "1",         "1.5",        "1.50",        "0.000001",   "1,000.25",
                         "1,00",     "01",        "",           " 2.5 ",       "-1",         "+1",
                         "1e3",      "1.2.3",     ".5",         "5.",          "inf",        "0x10",
                         "18446744073709551615",  "18446744073709551616",      "18446744073.709551615",
                         "0.00000000000000000001", "1.0000000000000000000000", "184467440737095516150000"};
  for (const char* text : texts) {
    auto parsed = sg::parse_decimal(text);
    // 10^19 still fits an unsigned 64-bit integer and 10^20 does not, so 19 and 20 sit on either
    // side of that limit; 255 is the largest std::uint8_t.
    for (unsigned decimals : {0u, 1u, 2u, 6u, 9u, 18u, 19u, 20u, 255u}) {
      const auto d = static_cast<std::uint8_t>(decimals);
      const std::string expected = outcome(tc::format::parse_ui_amount(text, d));
      const std::string got = parsed ? outcome(parsed->in_decimals(d)) : parsed.error().text();
      EXPECT_EQ(got, expected) << "\"" << text << "\" in " << decimals << " decimals";
    }
  }
}

}  // namespace
