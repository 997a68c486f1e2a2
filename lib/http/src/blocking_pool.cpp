/*
 * Runs queued tasks on detached threads that start on demand and retire when idle. submit() queues
 * a task, then either wakes a sleeper or starts a thread in work(), which takes tasks in arrival
 * order and runs them outside the lock. The counters in State change only under its mutex; the
 * destructor and waitIdle() wait on them through `finished`.
 */
#include "blocking_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace http::detail {

struct BlockingPool::State {
  std::mutex mutex;
  std::condition_variable wake;      // a task arrived, or stopping
  std::condition_variable finished;  // a task ended or a worker left
  std::deque<Task> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t running = 0;
  std::size_t minThreads = 0;
  bool stopping = false;
};



BlockingPool::BlockingPool(std::size_t minThreads) : state_(std::make_shared<State>()) {
  state_->minThreads = minThreads;
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  state_->finished.wait(lock, [this] { return state_->threads == 0; });
}

void BlockingPool::submit(Task task) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  // A woken worker counts as idle until it holds the lock again, and its task stays queued as
  // long, so the two compare fairly: with 2 idle and 2 already queued, a third task starts a
  // thread.
  if (state_->queue.size() <= state_->idle || state_->threads >= kMaxThreads) {
    state_->wake.notify_one();
    return;
  }
  ++state_->threads;
  // Workers share the state, so a worker finishing after the pool object is
  // gone still touches live memory.
  std::thread(work, state_).detach();
}

void BlockingPool::waitIdle() {
  std::unique_lock lock(state_->mutex);
  state_->finished.wait(lock, [this] { return state_->queue.empty() && state_->running == 0; });
}

void BlockingPool::work(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    while (state->queue.empty()) {
      if (state->stopping) break;
      ++state->idle;
      const bool woken = state->wake.wait_for(lock, kIdleRetirement) == std::cv_status::no_timeout;
      --state->idle;
      // A task may arrive between the timeout and regaining the lock, so the queue is checked
      // again before retiring.
      if (!woken && state->queue.empty() && state->threads > state->minThreads) break;
    }
    if (state->queue.empty()) break;
    Task task = std::move(state->queue.front());
    state->queue.pop_front();

    ++state->running;
    lock.unlock();
    task();
    // Destroys what the task captured while unlocked, and before waitIdle() can see it as
    // finished.
    task = nullptr;
    lock.lock();
    --state->running;
    state->finished.notify_all();
  }
  --state->threads;
  state->finished.notify_all();
}

}  // namespace http::detail
