#include "image/worker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "image/protocol.hpp"

// The worker's failure paths, each met by a small shell script standing in
// for velbrook-image. Every call must end with no child left to reap and no
// descriptor left open.
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidths[] = {480, 960};

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("image_worker_test." + std::to_string(::getpid()));
    fs::create_directories(dir_);
    descriptors_ = openDescriptors();
  }
  void TearDown() override {
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child was left behind";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(openDescriptors(), descriptors_) << "a descriptor was left open";
    fs::remove_all(dir_);
  }

  // A worker that runs `body` under /bin/sh.
  image::Worker fake(const std::string& body, std::chrono::milliseconds grace = 3000ms) {
    const fs::path path = dir_ / ("worker" + std::to_string(++scripts_));
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return image::Worker({.path = path.string(), .grace = grace});
  }

  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  static std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  }

  fs::path dir_;
  std::size_t descriptors_ = 0;
  int scripts_ = 0;
};

image::Variants copies(std::size_t size) {
  return {.width = 1200,
          .height = 800,
          .original = "original",
          .files = {{image::Format::webp, 480, 320, std::string(size, 'w')},
                    {image::Format::jpeg, 480, 320, std::string(size, 'j')}}};
}

constexpr std::string_view kOnePixelPng =
    "89504E470D0A1A0A0000000D49484452000000010000000108060000001F15C489"
    "0000000D49444154789C63F8CFC0F01F00050001FF89993D1D0000000049454E44AE426082";

std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

int refusalOf(const base::Result<image::Variants>& made) { return made ? 0 : made.error().codeIn(image::kErrorDomain); }

// The worker answers before it reads, with more than a pipe holds, while the
// request is larger than a pipe holds too: both must flow at once.
TEST_F(WorkerTest, BigRequestAndBigReplyFlowAtOnce) {
  const auto reply = file("reply", image::protocol::encodeReply(copies(3 << 20)));
  auto worker = fake("cat '" + reply + "'; cat >/dev/null");
  auto made = worker.makeVariants(std::string(4 << 20, 'p'), kWidths);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  ASSERT_EQ(made->files.size(), 2U);
  EXPECT_EQ(made->files[1].bytes, std::string(3 << 20, 'j'));
  EXPECT_EQ(made->width, 1200);
}

TEST_F(WorkerTest, RefusalFromTheWorkerIsPassedOn) {
  const auto reply =
      file("reply", image::protocol::encodeReply(std::unexpected(image::refusal(image::Refusal::undecodable, {}))));
  auto made = fake("cat >/dev/null; cat '" + reply + "'").makeVariants("picture", kWidths);
  EXPECT_EQ(refusalOf(made), static_cast<int>(image::Refusal::undecodable));
  EXPECT_EQ(made.error().message, image::refusal(image::Refusal::undecodable, {}).message);
}

TEST_F(WorkerTest, FailedWorkersGiveAnErrorForTheOwner) {
  const auto whole = image::protocol::encodeReply(copies(1000));
  const auto cut = file("cut", whole.substr(0, whole.size() - 1));
  const auto good = file("good", whole);
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"crashes", "kill -SEGV $$"},
      {"exits non-zero without reading", "exit 3"},
      {"exits at once with no answer", "exit 0"},
      {"answers garbage", "cat >/dev/null; echo garbage"},
      {"answers a reply cut short", "cat >/dev/null; cat '" + cut + "'"},
      {"answers, then fails", "cat >/dev/null; cat '" + good + "'; exit 1"},
  };
  for (const auto& c : cases) {
    // Larger than a pipe holds: a worker that stops reading must not stop the caller.
    auto made = fake(c.body).makeVariants(std::string(1 << 20, 'p'), kWidths);
    EXPECT_EQ(refusalOf(made), static_cast<int>(image::Refusal::failed)) << c.name;
    if (!made) {
      EXPECT_TRUE(made.error().message.starts_with("Не удалось обработать изображение")) << c.name;
    }
  }
  auto missing = image::Worker({.path = (dir_ / "no-such-worker").string()}).makeVariants("picture", kWidths);
  EXPECT_EQ(refusalOf(missing), static_cast<int>(image::Refusal::failed));
}

TEST_F(WorkerTest, HangingWorkerIsKilledAtTheTimeLimit) {
  const image::Limits limits{.maxTime = 200ms};
  const auto started = std::chrono::steady_clock::now();
  auto made = fake("exec sleep 60", 100ms).makeVariants("picture", kWidths, limits);
  EXPECT_EQ(refusalOf(made), static_cast<int>(image::Refusal::tooSlow));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  // Done with its output but not exiting counts the same.
  made = fake("cat >/dev/null; exec 1>&-; exec sleep 60", 100ms).makeVariants("picture", kWidths, limits);
  EXPECT_EQ(refusalOf(made), static_cast<int>(image::Refusal::tooSlow));
}

// The real worker, as the server starts it: a one-pixel PNG gets its one
// copy per format, anything else the refusal it would get in the server.
TEST_F(WorkerTest, RealWorkerMakesCopiesAndRefuses) {
  const image::Worker worker({.path = VELBROOK_BINARY_DIR "/velbrook-image"});
  auto made = worker.makeVariants(fromHex(kOnePixelPng), kWidths);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(made->width, 1);
  ASSERT_EQ(made->files.size(), 2U);
  EXPECT_TRUE(made->files[0].bytes.starts_with("RIFF"));
  EXPECT_TRUE(made->files[1].bytes.starts_with("\xFF\xD8"));

  EXPECT_EQ(refusalOf(worker.makeVariants("just some text", kWidths)), static_cast<int>(image::Refusal::unsupported));
}

}  // namespace

namespace {

TEST(WorkerGateTest, StartsUpToTheCapQueuesUpToTheBoundRefusesTheRest) {
  using image::Admission;
  const struct {
    std::size_t running, waiting, workers, queue;
    Admission expected;
  } cases[] = {
      {0, 0, 1, 0, Admission::start},
      {0, 0, 4, 2, Admission::start},
      {3, 0, 4, 2, Admission::start},
      {4, 0, 4, 2, Admission::wait},
      {4, 1, 4, 2, Admission::wait},
      {4, 2, 4, 2, Admission::refuse},
      {1, 0, 1, 0, Admission::refuse},
      {9, 5, 4, 2, Admission::refuse},
      // A worker just freed goes to the one waiting, not to a newcomer.
      {3, 1, 4, 2, Admission::wait},
      {0, 1, 4, 1, Admission::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image::admit(c.running, c.waiting, {.workers = c.workers, .queue = c.queue}), c.expected)
        << c.running << " running, " << c.waiting << " waiting, cap " << c.workers << ", queue " << c.queue;
  }
}

// One worker at a time and one upload waiting: the second upload starts its
// worker only when the first is done (and is then given its whole time, though
// it waited longer than that), the third is refused at once for the owner.
TEST_F(WorkerTest, UploadsBeyondTheCapWaitAndBeyondTheQueueAreRefused) {
  const auto reply = file("reply", image::protocol::encodeReply(copies(100)));
  const fs::path go = dir_ / "go";
  const fs::path log = dir_ / "log";
  const std::string body = "cat >/dev/null; echo start >>'" + log.string() + "'; while [ ! -e '" + go.string() +
                           "' ]; do sleep 0.01; done; cat '" + reply + "'; echo end >>'" + log.string() + "'";
  const fs::path path = dir_ / "gated-worker";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  const image::Worker worker({.path = path.string(), .grace = 300ms, .gate = {.workers = 1, .queue = 1}});

  auto waitFor = [](auto done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  };
  base::Result<image::Variants> first, second;
  std::thread one([&] { first = worker.makeVariants("picture", kWidths, {.maxTime = 20s}); });
  ASSERT_TRUE(waitFor([&] { return worker.gate().running() == 1; }));
  std::thread two([&] { second = worker.makeVariants("picture", kWidths, {.maxTime = 200ms}); });
  ASSERT_TRUE(waitFor([&] { return worker.gate().waiting() == 1; }));

  auto third = worker.makeVariants("picture", kWidths);
  EXPECT_EQ(refusalOf(third), static_cast<int>(image::Refusal::busy));
  if (!third) {
    EXPECT_TRUE(third.error().message.starts_with("Сейчас обрабатывается слишком много изображений"));
  }

  // Longer than the second upload's whole limit (200 ms + 300 ms of grace).
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(worker.gate().running(), 1U);
  std::ofstream(go) << "";
  one.join();
  two.join();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(second.has_value()) << second.error().message;
  std::ifstream lines(log);
  std::string order((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(order, "start\nend\nstart\nend\n") << "never two workers at once";
  EXPECT_EQ(worker.gate().running(), 0U);
  EXPECT_EQ(worker.gate().waiting(), 0U);
}

}  // namespace
