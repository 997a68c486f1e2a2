#include "http/basic_auth.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "raw_client.hpp"

namespace http {
namespace {

using testing::RawClient;
using testing::Request;
using testing::RoundTrip;

TEST(BasicAuth, AcceptsOnlyTheRightLogin) {
  Server server(ServerSettings{});
  // The second login has colons in its password: "colon:a:b:c" must split at the first colon into
  // the user "colon" and the password "a:b:c".
  Group admin = server.group("/admin", basicAuth({{"admin", "s3cret"}, {"colon", "a:b:c"}}, "Restricted"));
  admin.get("/", [](RequestContext& ctx) -> base::Status {
    ctx.send("admin area", "text/plain");
    return {};
  });
  const unsigned short port = server.start("127.0.0.1:0").value_or(0);

  struct Case {
    std::string name;
    std::string authorization;  // "" sends no header
    bool accepted;
  };
  // The scheme is matched in any letter case, user and password exactly. The near misses go both
  // ways, one character short and one too long, so a comparison that stops at the end of the
  // shorter text would let one of them through.
  const std::vector<Case> cases = {
      {"no header", "", false},
      {"right login", "Basic " + base::encodeBase64("admin:s3cret"), true},
      {"upper-case scheme", "BASIC " + base::encodeBase64("admin:s3cret"), true},
      {"lower-case scheme", "basic " + base::encodeBase64("admin:s3cret"), true},
      {"scheme alone", "Basic", false},
      {"scheme and space", "Basic ", false},
      {"other scheme", "Bearer " + base::encodeBase64("admin:s3cret"), false},
      {"bad base64", "Basic !!!!", false},
      {"missing padding", "Basic " + base::encodeBase64("admin:s3cret1").substr(0, 18), false},
      {"blanks before the login", "Basic     " + base::encodeBase64("admin:s3cret"), false},
      {"no colon", "Basic " + base::encodeBase64("admins3cret"), false},
      {"wrong user", "Basic " + base::encodeBase64("root:s3cret"), false},
      {"user in other case", "Basic " + base::encodeBase64("Admin:s3cret"), false},
      {"wrong password", "Basic " + base::encodeBase64("admin:s3creT"), false},
      {"longer password", "Basic " + base::encodeBase64("admin:s3cret2"), false},
      {"password a proper prefix", "Basic " + base::encodeBase64("admin:s3cre"), false},
      {"user a proper prefix", "Basic " + base::encodeBase64("admi:s3cret"), false},
      {"longer user", "Basic " + base::encodeBase64("admin2:s3cret"), false},
      {"empty password", "Basic " + base::encodeBase64("admin:"), false},
      {"password with colons", "Basic " + base::encodeBase64("colon:a:b:c"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty Authorization value would be a different case from no header at all, so the header
    // line is left out entirely.
    const std::string header = c.authorization.empty() ? "" : "Authorization: " + c.authorization + "\r\n";
    auto response = RoundTrip(port, Request("GET", "/admin", header));
    ASSERT_TRUE(response);
    if (c.accepted) {
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->body, "admin area");
      continue;
    }
    // Every refusal expects the same answer, whether the header is malformed, the user unknown or
    // the password wrong, so the answer does not tell a guesser which part failed.
    EXPECT_EQ(response->status, 401);
    EXPECT_EQ(response->header("WWW-Authenticate"), "basic realm=Restricted");
    EXPECT_EQ(response->body, "Unauthorized");
    EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=utf-8");
  }

  // The prefix takes no notice of segment ends.
  auto administrator = RoundTrip(port, Request("GET", "/administrator"));
  // No route exists for /administrator, yet 401 is expected rather than 404: the login is asked
  // for before a missing route shows.
  ASSERT_TRUE(administrator);
  EXPECT_EQ(administrator->status, 401);
  // The prefix also matches in other letter case and with a trailing slash, and still leads to the
  // handler registered as "/" in the group.
  auto slash =
      RoundTrip(port, Request("GET", "/ADMIN/", "Authorization: Basic " + base::encodeBase64("admin:s3cret") + "\r\n"));
  ASSERT_TRUE(slash);
  EXPECT_EQ(slash->body, "admin area");
}

TEST(BasicAuth, ThrottledGuessesWaitOnATimerAndOtherAddressesNever) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  Server server(ServerSettings{});
  // The step equals the cap, so every delayed answer waits the same 2500 ms however many failures
  // came before. The lockout at 100 lies above the 2 + 64 wrong logins sent here, so none of them
  // turns into a 429.
  const LoginThrottleSettings throttle{.freeFailures = 2,
                                       .delayStep = 2500ms,
                                       .maxDelay = 2500ms,
                                       .lockoutFailures = 100,
                                       .window = 60s,
                                       .lockout = 60s};
  Group admin = server.group("/admin", basicAuth({{"admin", "s3cret"}}, "Restricted", throttle));
  admin.get("/", [](RequestContext& ctx) -> base::Status {
    ctx.send("admin area", "text/plain");
    return {};
  });
  const unsigned short port = server.start("127.0.0.1:0").value_or(0);
  const std::string wrong =
      Request("GET", "/admin", "Authorization: Basic " + base::encodeBase64("admin:guess") + "\r\n");
  const std::string right =
      Request("GET", "/admin", "Authorization: Basic " + base::encodeBase64("admin:s3cret") + "\r\n");

  RawClient guesser(port, "127.0.0.1");
  // These two use up freeFailures; from the next request on, this address is slowed.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(guesser.send(wrong));
    auto answer = guesser.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
  }
  // Many more guesses at once: each answer waits, none holds a thread, so
  // far more of them than there are threads leave the server answering.
  constexpr int kWaiting = 64;
  // One connection for each guess, so that all 64 are pending at the same time instead of queueing
  // behind each other.
  std::vector<std::unique_ptr<RawClient>> waiting;
  // Taken before the first guess is sent, so the lower bound checked after the last answer covers
  // the whole wait.
  const auto sent = Clock::now();
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::make_unique<RawClient>(port, "127.0.0.1"));
    ASSERT_TRUE(waiting.back()->send(wrong));
  }
  // The owner is timed from here, while the guesses are still unanswered; they are read only after
  // the owner's answer has been checked.
  const auto started = Clock::now();
  RawClient owner(port, "127.0.0.2");
  ASSERT_TRUE(owner.connected());
  ASSERT_TRUE(owner.send(right));
  auto ownerAnswer = owner.read();
  ASSERT_TRUE(ownerAnswer);
  EXPECT_EQ(ownerAnswer->body, "admin area");
  // The bound lies well below the 2500 ms delay, so an owner slowed along with the guesser would
  // fail it, while a busy machine still has time to answer.
  EXPECT_LT(Clock::now() - started, 1500ms) << "another address is never slowed";

  for (auto& client : waiting) {
    auto answer = client->read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
  }
  EXPECT_GE(Clock::now() - sent, 2500ms);

  // The right password from the slowed address waits as long as a guess.
  const auto before = Clock::now();
  // The earlier failures are still inside the 60 s window, so the delay applies before the login
  // succeeds.
  ASSERT_TRUE(guesser.send(right));
  auto late = guesser.read();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body, "admin area");
  EXPECT_GE(Clock::now() - before, 2500ms);
}

// An admin area behind a throttle that refuses an address at its third
// failure within a minute, without ever slowing it down first.
class LockoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    // The free failures exceed the lockout count and both delays are zero, so only the lockout can
    // act. It lasts 90 s against a window of 60 s, which lets a test tell from Retry-After which
    // of the two was used.
    const LoginThrottleSettings throttle{
        .freeFailures = 10, .delayStep = 0ms, .maxDelay = 0ms, .lockoutFailures = 3, .window = 60s, .lockout = 90s};
    Group admin = server.group("/admin", basicAuth({{"admin", "s3cret"}}, "Restricted", throttle));
    admin.get("/", [](RequestContext& ctx) -> base::Status {
      ctx.send("admin area", "text/plain");
      return {};
    });
    port = server.start("127.0.0.1:0").value_or(0);
    // A failed start gives port 0 and is caught here, before a test body runs against it.
    ASSERT_NE(port, 0);
  }

  // GoogleTest builds a new fixture for each test, so each starts with its own server and no
  // failures carried over.
  Server server{ServerSettings{}};
  unsigned short port = 0;
  const std::string wrong =
      Request("GET", "/admin", "Authorization: Basic " + base::encodeBase64("admin:guess") + "\r\n");
  const std::string right =
      Request("GET", "/admin", "Authorization: Basic " + base::encodeBase64("admin:s3cret") + "\r\n");
};

TEST_F(LockoutTest, AnAddressPastTheLockoutIsRefusedWith429) {
  RawClient guesser(port, "127.0.0.1");
  // The third failure reaches the limit but is itself still answered with 401; the refusal begins
  // with the request after it.
  const int expected[] = {401, 401, 401, 429, 429};
  for (int status : expected) {
    ASSERT_TRUE(guesser.send(wrong));
    auto answer = guesser.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
  }
  // A refusal comes before the password counts: even the right login gets 429 and does not lift
  // the lockout.
  ASSERT_TRUE(guesser.send(right));
  auto refused = guesser.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429) << "while refused, even the right password";
  EXPECT_EQ(refused->body, "Too Many Requests");
  EXPECT_EQ(refused->header("Retry-After"), "90");
  RawClient owner(port, "127.0.0.2");
  ASSERT_TRUE(owner.send(right));
  auto ownerAnswer = owner.read();
  ASSERT_TRUE(ownerAnswer);
  EXPECT_EQ(ownerAnswer->status, 200);
}

TEST_F(LockoutTest, ARightLoginForgetsTheTyposBeforeIt) {
  // Six typos within the minute, never more than two in a row: the owner
  // who gets it right in between is never refused.
  RawClient owner(port, "127.0.0.1");
  // If the right login did not clear the count, the first typo of round two would be the third
  // failure and the second typo would already meet 429.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    // The first entry spells out std::pair so that the type of the list can be deduced; the braces
    // after it take the same type.
    for (const auto& [request, status] : {std::pair{&wrong, 401}, {&wrong, 401}, {&right, 200}}) {
      ASSERT_TRUE(owner.send(*request));
      auto answer = owner.read();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, status);
    }
  }
}

}  // namespace
}  // namespace http

namespace http {
namespace {

// The database table of a site, as far as the throttle sees it; or a store
// that is down.
class SharedStore final : public LoginFailureStore {
 public:
  explicit SharedStore(bool down = false) : down_(down) {}

  // The lock is held from reading the run to storing the new one. Both servers call this from
  // their own threads, and two failures counted at once would otherwise both build on the same old
  // run and one would be lost. An address seen for the first time starts from a default Run.
  base::Result<LoginThrottle::Run> countFailure(std::string_view address, const Count& count) override {
    if (down_) return base::fail("store down");
    std::lock_guard lock(mutex_);
    LoginThrottle::Run& run = runs_[std::string(address)];
    run = count(run);
    return run;
  }
  base::Status forget(std::string_view address) override {
    if (down_) return base::fail("store down");
    std::lock_guard lock(mutex_);
    // Erasing an address that has no run does nothing, so a login without earlier typos succeeds
    // here as well.
    runs_.erase(std::string(address));
    return {};
  }

 private:
  // Set only at construction, so it is read without the lock.
  bool down_;
  std::mutex mutex_;
  std::map<std::string, LoginThrottle::Run> runs_;
};

// Two processes of one site, refusing an address at its fourth failure.
class SharedLockoutTest : public ::testing::Test {
 protected:
  // Each server gets its own basicAuth step, and the store is all they have in common. An ASSERT
  // in here only leaves this function, which is why the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void start(const std::shared_ptr<LoginFailureStore>& store) {
    using namespace std::chrono_literals;
    const LoginThrottleSettings throttle{
        .freeFailures = 10, .delayStep = 0ms, .maxDelay = 0ms, .lockoutFailures = 4, .window = 60s, .lockout = 90s};
    for (auto& server : servers) {
      server = std::make_unique<Server>(ServerSettings{});
      Group admin = server->group("/admin", basicAuth({{"admin", "s3cret"}}, "Restricted", throttle, store));
      admin.get("/", [](RequestContext& ctx) -> base::Status {
        ctx.send("admin area", "text/plain");
        return {};
      });
      // Added in the order of the servers, so that one index names the same process in both.
      ports.push_back(server->start("127.0.0.1:0").value_or(0));
      ASSERT_NE(ports.back(), 0);
    }
  }

  // The status of `request` from `address` to process `process`.
  int status(std::size_t process, const std::string& address, const std::string& request) {
    // Each call opens a new connection, so what a process remembers between calls is tied to the
    // address and not to the connection. A failed exchange gives 0, which matches no expected
    // status.
    RawClient client(ports[process], address.c_str());
    if (!client.send(request)) return 0;
    auto answer = client.read();
    return answer ? answer->status : 0;
  }

  std::unique_ptr<Server> servers[2];
  std::vector<unsigned short> ports;
  const std::string wrong =
      Request("GET", "/admin", "Authorization: Basic " + base::encodeBase64("admin:guess") + "\r\n");
  const std::string right =
      Request("GET", "/admin", "Authorization: Basic " + base::encodeBase64("admin:s3cret") + "\r\n");
};

TEST_F(SharedLockoutTest, GuessesSpreadOverProcessesMeetOneBudget) {
  ASSERT_NO_FATAL_FAILURE(start(std::make_shared<SharedStore>()));
  // The fourth failure refuses the address everywhere; the first process
  // learns it at its next failure, so one guess more gets an answer.
  const int expected[] = {401, 401, 401, 401, 401, 429, 429, 429};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(status(i % 2, "127.0.0.1", wrong), expected[i]) << "guess " << i + 1;
  }
  EXPECT_EQ(status(0, "127.0.0.1", right), 429);
  EXPECT_EQ(status(1, "127.0.0.1", right), 429);
  EXPECT_EQ(status(0, "127.0.0.2", right), 200) << "the owner's address is not the guesser's";
  EXPECT_EQ(status(1, "127.0.0.2", right), 200);
}

TEST_F(SharedLockoutTest, ARightLoginForgetsTheSharedTypos) {
  ASSERT_NO_FATAL_FAILURE(start(std::make_shared<SharedStore>()));
  // Three typos a round stay one below the limit of four, two of them at the first process and one
  // at the second. If the right login left the shared run in place, the first typo of round two
  // would be the fourth failure and the third typo there would get 429.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    EXPECT_EQ(status(0, "127.0.0.1", wrong), 401);
    EXPECT_EQ(status(1, "127.0.0.1", wrong), 401);
    EXPECT_EQ(status(0, "127.0.0.1", wrong), 401);
    EXPECT_EQ(status(0, "127.0.0.1", right), 200);
  }
}

TEST_F(SharedLockoutTest, AStoreThatIsDownLeavesEachProcessItsOwnThrottle) {
  ASSERT_NO_FATAL_FAILURE(start(std::make_shared<SharedStore>(true)));
  // An unreachable store neither lets a guess in nor turns into a server error: the process counts
  // alone, answers its four failures with 401 and refuses the fifth guess.
  for (int guess = 0; guess < 4; ++guess) EXPECT_EQ(status(0, "127.0.0.1", wrong), 401) << guess + 1;
  EXPECT_EQ(status(0, "127.0.0.1", wrong), 429);
}

}  // namespace
}  // namespace http
