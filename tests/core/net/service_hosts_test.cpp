// The public hosts, and the test build's override that points a whole
// program at loopback servers.
#include "core/net/service_hosts.hpp"

#include <gtest/gtest.h>

#include "core/net/coingecko.hpp"
#include "core/net/jupiter.hpp"
#include "tests/support/support.hpp"

namespace tarn_core::service_hosts {
namespace {

TEST(ServiceHosts, PublicHostsUnlessTheTestBuildIsToldOtherwise) {
  const struct {
    const char* variable;
    std::string (*host)();
    std::string_view public_host;
  } cases[] = {
      {"TARN_TEST_SWAP_HOST", swap_host, kSwapHost},
      {"TARN_TEST_MARKET_HOST", market_host, kMarketHost},
      {"TARN_TEST_RELAY_HOST", relay_host, kRelayHost},
  };
  for (const auto& c : cases) {
    {
      tarn_test::ScopedEnv unset(c.variable, std::nullopt);
      EXPECT_EQ(c.host(), c.public_host);
      EXPECT_EQ(c.public_host.substr(0, 8), "https://");
    }
    {
      tarn_test::ScopedEnv blank(c.variable, "  ");
      EXPECT_EQ(c.host(), c.public_host);
    }
    tarn_test::ScopedEnv local(c.variable, " http://127.0.0.1:4321 ");
    EXPECT_EQ(c.host(), "http://127.0.0.1:4321");
  }
  tarn_test::ScopedEnv swap("TARN_TEST_SWAP_HOST", "http://127.0.0.1:1");
  tarn_test::ScopedEnv market("TARN_TEST_MARKET_HOST", "http://127.0.0.1:2");
  EXPECT_EQ(jupiter::Client::make(std::nullopt).base_url, "http://127.0.0.1:1/swap/v2");
  EXPECT_EQ(coingecko::Client::make("").base_url, "http://127.0.0.1:2/api/v3");
}

TEST(ServiceHosts, NoReferralUnlessTheBuildNamesOne) {
  // The test tree is configured with the default: no referral account.
  EXPECT_EQ(referral_account(), "");
  EXPECT_EQ(jupiter::Client::make(std::nullopt).referral_account, "");
}

}  // namespace
}  // namespace tarn_core::service_hosts
