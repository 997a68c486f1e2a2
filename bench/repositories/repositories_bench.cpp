// Figures for reading the main page's list: GetAllPreview over a table of 10
// and of 10000 published articles, one caller and several callers at once.
// Needs the test MariaDB (scripts/test-db-env.sh); works in a database of its
// own, which it drops at the end. Every loop is bounded in count and time.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mysql/pool.hpp"
#include "repositories/article_repository.hpp"
#include "services/migrate/migrate.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTimeBudget = std::chrono::seconds(5);  // per measurement
// The printed column calls_per_s_x4 spells this number out, so the two have to change together.
constexpr int kThreads = 4;

// An unset variable reads as empty text, because building a std::string from the null that getenv
// returns is undefined. main relies on this when it tests the port for emptiness.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Leaves exactly count rows in article, the number measure_single then checks each list against.
// MariaDB's sequence tables generate them on the server: seq runs from 1 to count and gives every
// row its own id, url and minute, so 10000 rows end at 2024-01-07 22:40.
bool fill(mysql::Pool& pool, int count) {
  const base::Context ctx;
  // Each round numbers its rows from 1 again, so those of the round before must go first.
  if (!pool.exec(ctx, "DELETE FROM article")) return false;
  // Typical sizes: a 60-character title, a 200-character teaser, a body the list never reads.
  auto done = pool.exec(ctx,
                        "INSERT INTO article (id, url, publish_time, title, preview_text, image, text, is_active) "
                        "SELECT seq, CONCAT('article-', seq), '2024-01-01 00:00:00' + INTERVAL seq MINUTE, "
                        "CONCAT('Заголовок статьи номер ', seq, ' о базах данных и C++'), REPEAT('анонс ', 33), "
                        "CONCAT('/img/articles/a', seq, '.svg'), REPEAT('<p>текст</p>', 200), 1 "
                        "FROM seq_1_to_" +
                            std::to_string(count));
  if (!done) std::fprintf(stderr, "fill: %s\n", done.error().message.c_str());
  return done.has_value();
}

struct Figures {
  int calls = 0;
  double mean_us = 0, p50_us = 0, p99_us = 0;
};

// Stops at max_calls or at the deadline, whichever comes first, so calls may be lower than asked.
// max_calls must be positive, as the figures divide by the number of samples and index into them.
Figures measure_single(const repositories::ArticleRepository& repo, int max_calls, std::size_t expected) {
  std::vector<double> us;
  const base::Context ctx;
  const auto deadline = Clock::now() + kTimeBudget;
  for (int i = 0; i < max_calls && Clock::now() < deadline; ++i) {
    const auto start = Clock::now();
    auto list = repo.GetAllPreview(ctx);
    // The clock is read before the result is checked, which keeps the check out of the sample.
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!list || list->size() != expected) {
      std::fprintf(stderr, "GetAllPreview failed\n");
      std::exit(1);
    }
  }
  // The percentiles below are read by position, which needs ascending order.
  std::sort(us.begin(), us.end());
  Figures f;
  f.calls = static_cast<int>(us.size());
  double sum = 0;
  for (double v : us) sum += v;
  f.mean_us = sum / us.size();
  f.p50_us = us[us.size() / 2];
  // With 100 samples this is index 99, the slowest call; with 5000 it is index 4950.
  f.p99_us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return f;
}

// Returns the calls per second of all threads together. They share one repository and therefore
// one pool, so waiting for a connection counts too.
double measure_parallel(const repositories::ArticleRepository& repo, int max_calls_each) {
  std::atomic<int> calls{0};
  std::atomic<bool> failed{false};
  const auto start = Clock::now();
  const auto deadline = start + kTimeBudget;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      const base::Context ctx;
      for (int i = 0; i < max_calls_each && Clock::now() < deadline; ++i) {
        // Only noted here; the calling thread reports it once every worker has been joined.
        if (!repo.GetAllPreview(ctx)) failed = true;
        ++calls;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  if (failed) {
    std::fprintf(stderr, "GetAllPreview failed\n");
    std::exit(1);
  }
  // Elapsed time is taken after the joins, since a call begun just before the deadline finishes
  // after it.
  return calls / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  mysql::ConnectParams shared{env("VELBROOK_TEST_DB_USER"), env("VELBROOK_TEST_DB_PASSWORD"),
                              env("VELBROOK_TEST_DB_HOST"), env("VELBROOK_TEST_DB_PORT"), env("VELBROOK_TEST_DB_NAME")};
  if (shared.port.empty()) {
    std::fprintf(stderr, "no test database: source scripts/test-db-env.sh first\n");
    return 2;
  }
  // This pool stays on the shared database, because the bench's own one does not exist yet and is
  // later dropped from here.
  auto admin = mysql::Pool::open({.connect = shared});
  mysql::ConnectParams own = shared;
  // The process id keeps simultaneous runs apart: "blog" in process 4242 gives blog_bench4242.
  own.database = shared.database + "_bench" + std::to_string(::getpid());
  if (!(*admin)->exec(base::Context{}, "CREATE DATABASE `" + own.database + "`")) return 1;
  int status = 0;
  {
    // Lives in an inner scope so that the pool is gone before its database is dropped.
    auto pool = mysql::Pool::open({.connect = own});
    if (auto made = migrate::Apply(**pool, std::string(VELBROOK_SOURCE_DIR) + "/db/migrations"); !made) {
      std::fprintf(stderr, "%s\n", made.error().message.c_str());
      return 1;
    }
    const repositories::ArticleRepository repo(**pool);
    std::printf("%-10s %8s %10s %10s %10s %14s %16s\n", "articles", "calls", "mean_us", "p50_us", "p99_us",
                "rows_per_s", "calls_per_s_x4");
    for (int count : {10, 10000}) {
      if (!fill(**pool, count)) {
        // Leaves the loop instead of returning, so that the drop below still runs.
        status = 1;
        break;
      }
      // The parallel run applies this cap per thread, so up to 20000 calls for the small table and
      // 400 for the large.
      const int max_calls = count <= 10 ? 5000 : 100;
      measure_single(repo, 10, count);  // warm the pool and the server's cache
      const Figures f = measure_single(repo, max_calls, count);
      const double parallel = measure_parallel(repo, max_calls);
      // Rows per second come from the mean: 10000 rows in 2000 us make 5000000.
      std::printf("%-10d %8d %10.1f %10.1f %10.1f %14.0f %16.1f\n", count, f.calls, f.mean_us, f.p50_us, f.p99_us,
                  count / (f.mean_us / 1e6), parallel);
    }
  }
  (void)(*admin)->exec(base::Context{}, "DROP DATABASE `" + own.database + "`");
  return status;
}
