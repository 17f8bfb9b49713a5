/*
 * Checks that spawn runs its work on another thread and hands the value to a completion on the
 * main thread. Completions run only while a test turns the main loop, through iterate_until or
 * drain, so they can write plain locals without a lock. Those locals are captured by reference, so
 * a test has to wait for its completions before it returns.
 */
#include "ui/base/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/ui/support/main_loop.hpp"

namespace {

using tarn_test::ui::iterate_until;
using tarn_vault::task::spawn;

// Counts how many of its copies die off the thread that made the first.
struct ThreadWitness {
  struct Counts {
    std::thread::id home = std::this_thread::get_id();
    std::atomic<int> off_home{0};
  };
  // Shared by all copies, so deaths on different threads add up in one place.
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  ThreadWitness() = default;
  // Declaring the copy constructor suppresses the implicit move, so a move copies instead. No
  // witness is left with null counts, which the destructor would dereference.
  ThreadWitness(const ThreadWitness&) = default;
  ~ThreadWitness() {
    // Runs before the member is released, so waiting for alone() also waits for this count.
    if (std::this_thread::get_id() != counts->home) ++counts->off_home;
  }
  bool alone() const { return counts.use_count() == 1; }
};

TEST(Task, TheCompletionRunsLaterOnTheMainThreadWithItsOwnValue) {
  const auto main_id = std::this_thread::get_id();
  std::promise<void> work_done;
  auto work_finished = work_done.get_future();
  bool completed = false;
  std::thread::id completed_on;
  spawn([&work_done] { work_done.set_value(); return 42; },
        [&](int v) {
          EXPECT_EQ(v, 42);
          completed = true;
          completed_on = std::this_thread::get_id();
        });
  // The work has finished, but nothing is delivered until the loop runs.
  ASSERT_EQ(work_finished.wait_for(tarn_test::ui::kWaitBound), std::future_status::ready);
  EXPECT_FALSE(completed);
  ASSERT_TRUE(iterate_until([&] { return completed; }));
  EXPECT_EQ(completed_on, main_id);
}

TEST(Task, TheCompletionNeverRunsInsideSpawn) {
  bool completed = false;
  spawn([] { return 1; }, [&](int) { completed = true; });
  EXPECT_FALSE(completed);
  ASSERT_TRUE(iterate_until([&] { return completed; }));
}

TEST(Task, AThousandTasksEachDeliverTheirOwnValueOnce) {
  constexpr int kTasks = 1000;
  // A multiset keeps duplicates: a value delivered twice would show as a count of 2.
  std::multiset<int> seen;
  for (int i = 0; i < kTasks; ++i) {
    spawn([i] { return std::vector<int>(3, i); }, [&seen](std::vector<int> v) {
      ASSERT_EQ(v.size(), 3u);
      seen.insert(v[0]);
    });
  }
  ASSERT_TRUE(iterate_until([&] { return seen.size() == kTasks; }));
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
  // Nothing is delivered twice.
  tarn_test::ui::drain();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTasks));
}

TEST(Task, AThrowingWorkerDropsItsCompletionAndOthersCarryOn) {
  int before = 0, after = 0;
  bool thrown_completed = false;
  auto sentinel = std::make_shared<int>(0);  // captured by the dropped completion
  spawn([] { return 1; }, [&](int v) { before = v; });
  // The return type is spelled out because a body that only throws would deduce void, leaving no
  // int for the completion.
  spawn([]() -> int { throw std::runtime_error("worker fault"); },
        [&, keep = sentinel](int) { thrown_completed = true; });
  spawn([] { return 2; }, [&](int v) { after = v; });
  // The dropped completion's captures are released without it running.
  ASSERT_TRUE(iterate_until([&] { return before == 1 && after == 2 && sentinel.use_count() == 1; }));
  EXPECT_FALSE(thrown_completed);
}

TEST(Task, TheWorksCopiesEndOnTheWorkerAndTheCompletionsOnTheMainThread) {
  // Keys handed to a worker are wiped there, right after use.
  ThreadWitness work_witness, done_witness;
  bool completed = false;
  spawn([w = work_witness] { return 0; }, [&, w = done_witness](int) { completed = true; });
  ASSERT_TRUE(iterate_until([&] { return completed && work_witness.alone() && done_witness.alone(); }));
  // At least one, not an exact number: how many copies are made on the way is left open, and those
  // that die on the main thread are not counted.
  EXPECT_GE(work_witness.counts->off_home.load(), 1);
  EXPECT_EQ(done_witness.counts->off_home.load(), 0);
}

TEST(Task, ASpawnOffTheMainThreadIsRefused) {
  std::atomic<bool> ran{false};
  bool accepted = true;
  std::thread([&] {
    // Built by hand because start reports refusal through its result.
    auto job = std::make_shared<tarn_vault::task::detail::TypedJob<std::function<int()>, std::function<void(int)>>>(
        [&ran] { ran = true; return 0; }, [](int) {});
    // A plain bool is enough, since it is read only after join.
    accepted = tarn_vault::task::detail::start(job);
  }).join();
  EXPECT_FALSE(accepted);
  // Gives a job queued by mistake the chance to show itself before the check.
  tarn_test::ui::drain();
  EXPECT_FALSE(ran.load());
}

}  // namespace
