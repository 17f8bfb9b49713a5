// The swap client's readers: the order answer, mint arguments, the route
// line and the texts of refused requests.
#include "core/net/jupiter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/support.hpp"

namespace tarn_core::jupiter {
namespace {

using nlohmann::json;

// "sol" and "native" in any letter case, and blank text, all mean wrapped SOL. Anything else is
// only trimmed and not checked, so "soll" passes through here; an order refuses it later as an
// invalid address.
TEST(Jupiter, MintArgumentsNameWrappedSolOrPassTrimmed) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"SOL", std::string(kWrappedSolMint)},
      {" native ", std::string(kWrappedSolMint)},
      {"NaTiVe", std::string(kWrappedSolMint)},
      {"", std::string(kWrappedSolMint)},
      {"\t\n", std::string(kWrappedSolMint)},
      {" EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v\n", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"},
      {"soll", "soll"},
  };
  for (const auto& c : cases) EXPECT_EQ(jup_mint(c.in), c.out) << "'" << c.in << "'";
}

TEST(Jupiter, OrderAnswerFieldsAndTheirFallbacks) {
  // The fields are mixed on purpose: numbers where text is usual, text where numbers are, and
  // values of the wrong type, so that each reader has to fall back or convert.
  const json full = json::parse(R"({
    "routePlan": [{"swapInfo": {"label": "Pool A"}}, {"swapInfo": {}}, 7, {"swapInfo": {"label": "Pool B"}}],
    "transaction": "AQID", "errorMessage": "warn", "error": "ignored",
    "inputMint": "So11111111111111111111111111111111111111112", "outputMint": "out",
    "inAmount": 123, "outAmount": "456", "otherAmountThreshold": null,
    "inUsdValue": "1.25", "outUsdValue": 1.25, "priceImpact": "not a number",
    "slippageBps": 65586, "router": "r1", "mode": {"k": 1}, "feeBps": 10,
    "feeMint": "fee", "requestId": "req-1", "gasless": true, "errorCode": -7,
    "platformFee": {"amount": 1200, "feeBps": 10}
  })");
  const Order o = parse_order(full);
  // Hops without a label and entries that are not objects, such as the 7, are skipped without
  // failing the order. The remaining labels keep their order.
  EXPECT_EQ(o.route_labels, (std::vector<std::string>{"Pool A", "Pool B"}));
  EXPECT_FALSE(o.wire);  // "AQID" is no transaction
  EXPECT_TRUE(o.unreadable);
  // errorMessage is preferred, and "error" is used only in its absence.
  EXPECT_EQ(o.error, "warn");
  EXPECT_EQ(o.in_amount, "123");  // a number is written as its JSON text
  EXPECT_EQ(o.out_amount, "456");
  EXPECT_EQ(o.other_amount_threshold, "null");
  EXPECT_EQ(o.in_usd_value, 1.25);  // text and number give one value
  EXPECT_EQ(o.out_usd_value, 1.25);
  // Text that is no number leaves the value unset, so it cannot be mistaken for a price impact of
  // zero.
  EXPECT_FALSE(o.price_impact);
  // 65586 - 65536 = 50.
  EXPECT_EQ(o.slippage_bps, 50);  // only the low 16 bits count
  EXPECT_EQ(o.mode, R"({"k":1})");
  EXPECT_EQ(o.fee_bps, 10.0);
  EXPECT_EQ(o.platform_fee_amount, "1200");
  EXPECT_EQ(o.request_id, "req-1");
  EXPECT_TRUE(o.gasless);
  EXPECT_EQ(o.error_code, -7);
  EXPECT_EQ(o.route_summary(), "r1 \u00b7 Pool A \u2192 Pool B");

  const Order bare = parse_order(json::parse(
      R"({"transaction": "", "error": 5, "slippageBps": -1, "errorCode": 1.5, "gasless": "yes", "router": "r1",
          "platformFee": "12"})"));
  EXPECT_FALSE(bare.wire);
  // An empty transaction counts as absent, not as unreadable; only text that fails to decode sets
  // that flag.
  EXPECT_FALSE(bare.unreadable);
  // An error that is not text is ignored, where an amount would be written as its JSON text.
  EXPECT_EQ(bare.error, "");
  EXPECT_FALSE(bare.slippage_bps);
  EXPECT_FALSE(bare.error_code);
  EXPECT_FALSE(bare.gasless);
  EXPECT_EQ(bare.in_mint, "");
  EXPECT_EQ(bare.platform_fee_amount, "");  // declared only as an object's amount
  // With no labels the separator is left out too, so the line never ends in a dangling dot.
  EXPECT_EQ(bare.route_summary(), "r1");

  // Not an object at all: every field takes its default.
  const Order none = parse_order(json::array());
  EXPECT_EQ(none.request_id, "");
  EXPECT_TRUE(none.route_labels.empty());
}

TEST(Jupiter, RefusedRequestTexts) {
  const std::string hint =
      " Jupiter now requires an API key for higher limits. Get a free key at https://dev.jup.ag/portal and paste "
      "it in Settings.";
  const std::string stale =
      "Jupiter rejected the signed swap. The quote may have gone stale, or this route needed a different signature "
      "slot. Wait a second and try again.";
  // The text comes from "error" if that is a string, then from "message", then from the raw body.
  // The stale-quote text needs both status 422 and the word "signature" in any letter case; the
  // same words under status 400 are passed on unchanged.
  const struct {
    long status;
    const char* body;
    std::string text;
  } cases[] = {
      {401, R"({"message":"Unauthorized"})", "jupiter HTTP 401: Unauthorized" + hint},
      {401, "", "jupiter HTTP 401: " + hint},
      {500, "", "jupiter HTTP 500: "},
      {400, R"({"error":"Bad Mint","message":"m"})", "jupiter HTTP 400: Bad Mint"},
      {400, R"({"error":7,"message":"Only Message"})", "jupiter HTTP 400: Only Message"},
      {502, "<html>gateway</html>", "jupiter HTTP 502: <html>gateway</html>"},
      {422, R"({"error":"Invalid SIGNATURE for tx"})", stale},
      {422, "signature verification failed", stale},
      {422, R"({"error":"Route not found"})", "jupiter HTTP 422: Route not found"},
      {400, R"({"error":"invalid signature"})", "jupiter HTTP 400: invalid signature"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_http(c.status, c.body).text(), c.text) << c.status << " " << c.body;
  }
}

TEST(Jupiter, KeyFromEnvironmentThenSettings) {
  // The first source that still has text after trimming wins: TARN_JUPITER_API_KEY, then
  // JUPITER_API_KEY, then the setting. A blank value counts as unset and lets the next one
  // through.
  const struct {
    std::optional<std::string> tarn_key, key, setting;
    std::optional<std::string> chosen;
  } cases[] = {
      {" t-key ", "j-key", "s-key", "t-key"},
      {"   ", "j-key", "s-key", "j-key"},
      {std::nullopt, std::nullopt, "  s-key\n", "s-key"},
      {std::nullopt, "", "", std::nullopt},
      {std::string("\xff\xfe"), std::nullopt, "s-key", "s-key"},  // not UTF-8: unset
  };
  for (const auto& c : cases) {
    // Both variables are set for every case, including to unset, so a key in the developer's own
    // environment cannot change the result.
    tarn_test::ScopedEnv tarn("TARN_JUPITER_API_KEY", c.tarn_key);
    tarn_test::ScopedEnv plain("JUPITER_API_KEY", c.key);
    const Client client = Client::from_env_or(*c.setting);
    EXPECT_EQ(client.api_key, c.chosen) << c.setting.value_or("");
    EXPECT_FALSE(client.priority_fee_lamports);
  }
  // A blank key given directly is dropped as well, so no empty key header would be sent.
  EXPECT_FALSE(Client::make(" \t").api_key);
}

}  // namespace
}  // namespace tarn_core::jupiter
