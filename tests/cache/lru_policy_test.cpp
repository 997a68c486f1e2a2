/*
 * Drives LruPolicy through scripted calls and checks which keys it names for removal, in order,
 * and what it still counts. The policy works on keys and sizes alone; Admit returns the keys that
 * have to go to get back within the bounds. Most scripts are table rows that run() decodes, each
 * on a policy of its own, because the outcome depends on the whole sequence of calls before it.
 */
#include "services/cache/lru_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cache::CacheLimits;
using cache::LruPolicy;

// One call: "+key size" admits, "*key" touches, "-key" forgets; `dropped`
// is what an admission must name, in that order.
struct Step {
  // A step that names no dropped keys still checks something: the admission must then drop
  // nothing.
  std::string call;
  std::vector<std::string> dropped = {};
};

struct Case {
  const char* name;
  CacheLimits limits;
  std::vector<Step> steps;
  std::size_t entries;  // after the last step
  std::size_t bytes;
};

std::vector<std::string> run(LruPolicy& policy, const std::string& call) {
  // For "+a 100" the space is at index 2, so one character is taken. "*a" has no space; the count
  // is then huge and substr cuts it off at the end of the text.
  const std::string key = call.substr(1, call.find(' ') - 1);
  switch (call[0]) {
    case '+': return policy.Admit(key, std::stoul(call.substr(call.find(' ') + 1)));
    case '*': policy.Touch(key); return {};
    case '-': policy.Forget(key); return {};
  }
  // A mistyped step fails the test instead of passing as a call that dropped nothing.
  ADD_FAILURE() << "unknown call " << call;
  return {};
}

// In the byte bound row a, b and c hold 9 bytes, and d brings 19. Dropping a leaves 15, b 11 and c
// 10, which just fits. When a known key comes back with a new size, the old one is replaced: a at
// 7 and b at 4 make 11, so b leaves and 7 remain.
const Case kCases[] = {
    {"no bounds keep everything", {}, {{"+a 100"}, {"+b 1000000"}, {"+c 5"}}, 3, 1000105},
    {"the oldest leaves past the entry bound", {.entries = 2}, {{"+a 1"}, {"+b 1"}, {"+c 1", {"a"}}}, 2, 2},
    {"a touch makes an entry the newest", {.entries = 2}, {{"+a 1"}, {"+b 1"}, {"*a"}, {"+c 1", {"b"}}}, 2, 2},
    {"admitting a known key again refreshes it", {.entries = 2}, {{"+a 1"}, {"+b 1"}, {"+a 1"}, {"+c 1", {"b"}}}, 2, 2},
    {"the byte bound drops as many as it takes, oldest first",
     {.bytes = 10},
     {{"+a 4"}, {"+b 4"}, {"+c 1"}, {"+d 10", {"a", "b", "c"}}},
     1,
     10},
    {"an entry exactly at the byte bound stays", {.bytes = 10}, {{"+a 4"}, {"+b 6"}}, 2, 10},
    {"a new size of a known key counts", {.bytes = 10}, {{"+a 4"}, {"+b 4"}, {"+a 7", {"b"}}}, 1, 7},
    {"a forgotten key frees its room", {.entries = 2}, {{"+a 3"}, {"+b 3"}, {"-a"}, {"+c 3"}}, 2, 6},
    {"unknown keys are ignored by touch and forget", {.entries = 1}, {{"+a 2"}, {"*x"}, {"-y"}}, 1, 2},
    {"either bound drops: entries first here",
     {.entries = 2, .bytes = 100},
     {{"+a 1"}, {"+b 1"}, {"+c 1", {"a"}}, {"+d 98", {"b"}}},
     2,
     99},
    {"a touched entry outlives newer ones",
     {.entries = 3},
     {{"+a 1"}, {"+b 1"}, {"+c 1"}, {"*a"}, {"+d 1", {"b"}}, {"+e 1", {"c"}}, {"*a"}, {"+f 1", {"d"}}},
     3,
     3},
};

TEST(LruPolicy, KeepsTheMostRecentlyUsedWithinItsBounds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LruPolicy policy(c.limits);
    for (const Step& step : c.steps) EXPECT_EQ(run(policy, step.call), step.dropped) << step.call;
    // The totals are compared after the last step only; they show that dropped and forgotten
    // entries no longer count.
    EXPECT_EQ(policy.Entries(), c.entries);
    EXPECT_EQ(policy.Bytes(), c.bytes);
  }
}

TEST(LruPolicy, AnEntryLargerThanTheByteBoundDoesNotFit) {
  // A size equal to the bound still fits. Where no byte bound is set, even 2^40 bytes fit,
  // whatever the entry bound says.
  const struct {
    CacheLimits limits;
    std::size_t bytes;
    bool fits;
  } cases[] = {
      {{.bytes = 10}, 10, true},
      {{.bytes = 10}, 11, false},
      {{.entries = 1}, std::size_t{1} << 40, true},
      {{}, std::size_t{1} << 40, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LruPolicy(c.limits).Fits(c.bytes), c.fits) << c.limits.bytes << " " << c.bytes;
  }
}

TEST(LruPolicy, ClearForgetsEverything) {
  LruPolicy policy({.entries = 2});
  policy.Admit("a", 5);
  policy.Admit("b", 5);
  policy.Clear();
  EXPECT_EQ(policy.Entries(), 0U);
  EXPECT_EQ(policy.Bytes(), 0U);
  // Had Clear left a or b in the order, admitting c or d would already name one of them. The third
  // new key is the first to pass the bound of 2, and it pushes out c, the oldest since the clear.
  EXPECT_TRUE(policy.Admit("c", 1).empty());
  EXPECT_TRUE(policy.Admit("d", 1).empty());
  EXPECT_EQ(policy.Admit("e", 1), std::vector<std::string>{"c"});
}

}  // namespace
