// The HTTP layer against the local services: the bodies all exchanges hold
// at one time are bounded.
#include "core/net/http.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/services.hpp"

namespace tarn_core::http {
namespace {

using nlohmann::json;
using tarn_test::shared_services;

constexpr std::size_t MiB = 1024 * 1024;

// Three answers each hold 20 MiB, half of what they promised; a fourth of
// 8 MiB would take the total past the bound and fails instead of growing
// memory. Once they end, the whole bound is free again.
TEST(BodiesInFlight, StayWithinTheBoundAcrossExchanges) {
  auto& services = shared_services();
  services.control("reset");
  constexpr std::size_t kHeld = 20 * MiB;
  constexpr int kStalled = 3;
  static_assert(kStalled * kHeld + 8 * MiB > kMaxBodiesInFlight && kStalled * kHeld < kMaxBodiesInFlight);
  services.fault({{"service", "market"}, {"kind", "stall"}, {"size", kHeld}, {"times", kStalled}});

  Request held;
  held.url = services.url() + "/api/v3/coins/held";
  held.max_body = 48 * MiB;
  std::vector<std::optional<Result<Response>>> results(kStalled);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStalled; ++i) threads.emplace_back([&, i] { results[i] = get(held); });
  struct Release {
    tarn_test::LocalServices& services;
    std::vector<std::thread>& threads;
    ~Release() {
      services.control("releaseStalls");
      for (auto& t : threads) t.join();
    }
  } release{services, threads};

  // Until the three hold their halves; the CTest time-out ends a run that never gets there.
  while (bodies_in_flight() < kStalled * kHeld) std::this_thread::yield();
  EXPECT_EQ(bodies_in_flight(), kStalled * kHeld);

  services.fault({{"service", "market"}, {"kind", "body"}, {"size", 8 * MiB}, {"times", 1}});
  Request more;
  more.url = services.url() + "/api/v3/coins/more";
  more.max_body = 16 * MiB;
  auto crowded = get(more);
  ASSERT_FALSE(crowded);
  EXPECT_EQ(crowded.error().text(), "too many large answers at once (more than 67108864 bytes in flight)");

  EXPECT_EQ(services.control("releaseStalls").get<int>(), kStalled);
  for (auto& t : threads) t.join();
  threads.clear();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r) << "a body cut short is no answer";
  }
  EXPECT_EQ(bodies_in_flight(), 0u);

  services.fault({{"service", "market"}, {"kind", "body"}, {"size", 8 * MiB}, {"times", 1}});
  auto fits = get(more);
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->body.size(), 8 * MiB);
  EXPECT_EQ(bodies_in_flight(), 0u);
}

}  // namespace
}  // namespace tarn_core::http
