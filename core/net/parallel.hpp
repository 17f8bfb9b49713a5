#pragma once
// Runs independent blocking jobs (network requests) side by side on a small,
// bounded number of threads, so a batch costs about its slowest job rather
// than the sum. The threads are joined before run_all returns.
#include <cstddef>
#include <functional>
#include <vector>

namespace tarn_core::parallel {

using Job = std::function<void()>;

// Runs every job once, on at most max_threads threads (the caller's thread
// counts as one). Jobs report through what they capture and must not throw;
// an exception that escapes one is swallowed so the others still finish.
void run_all(std::vector<Job> jobs, std::size_t max_threads);

}  // namespace tarn_core::parallel
