#include "core/net/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace tarn_core::parallel {

void run_all(std::vector<Job> jobs, std::size_t max_threads) {
  std::atomic<std::size_t> next{0};
  auto drain = [&jobs, &next] {
    for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
      try {
        if (jobs[i]) jobs[i]();
      } catch (...) {
        // A job's own failure is its result's business; the batch goes on.
      }
    }
  };
  const std::size_t helpers = std::min(jobs.size(), std::max<std::size_t>(max_threads, 1)) - (jobs.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones we have take the rest
    }
  }
  drain();
  for (auto& t : threads) t.join();
}

}  // namespace tarn_core::parallel
