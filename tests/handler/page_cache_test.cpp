#include "services/handler/page_cache.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "../config/fake_env.hpp"
#include "../config/rendering_request.hpp"
#include "http/http_error.hpp"
#include "mapper/head.hpp"
#include "services/cache/cache.hpp"
#include "services/config/config.hpp"

// Counts heap allocations made by the current thread, so a test can check
// that answering a cached page allocates nothing.
namespace {
thread_local long allocationsOnThisThread = 0;
}

void* operator new(std::size_t size) {
  ++allocationsOnThisThread;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::string kTemplates = std::string(VELBROOK_SOURCE_DIR) + "/internal/templates";

class PageCache : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine->load()); }

  base::Status serve(RenderingRequest& request, std::string_view param) {
    const handler::PageKey key("article", param);
    return handler::ServeCachedPage(request, *cache, key.view(), "error", [&]() -> base::Result<html::ViewData> {
      ++builds;
      return data();
    });
  }
  html::ViewData data() const {
    return html::ViewData{{"pageTitle", html::Value("Статья")},
                          {"code", html::Value(std::int64_t{200})},
                          {"text", html::Value("текст статьи")},
                          {"headTitle", html::Value("Мерцалинка")},
                          {"head", html::Value::record(mapper::NewPageHead(env, "Статья", "/article/x", "текст"))}};
  }

  FakeEnv env;
  std::shared_ptr<http::ViewEngine> engine = config::initEngine(env, kTemplates);
  std::unique_ptr<interfaces::ICache> cache = cache::Init();
  int builds = 0;
};

TEST_F(PageCache, HitSendsTheKeptRenderingWithoutAllocating) {
  // Longer than a small-string buffer, as article addresses are.
  const std::string url = "how-the-blog-keeps-its-pages-in-memory";
  RenderingRequest miss(*engine);
  ASSERT_TRUE(serve(miss, url));
  ASSERT_TRUE(miss.sent);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(miss.renders, 1);

  RenderingRequest hit(*engine);
  const long before = allocationsOnThisThread;
  const base::Status served = serve(hit, url);
  const long allocations = allocationsOnThisThread - before;
  ASSERT_TRUE(served);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(hit.renders, 0);
  EXPECT_EQ(hit.sent.get(), miss.sent.get());

  std::string fresh;
  const html::ViewData page = data();
  ASSERT_TRUE(engine->render(fresh, "error", page, "_layout"));
  EXPECT_EQ(hit.sent->bytes(), fresh);
}

TEST_F(PageCache, FailedBuildIsReturnedAndNothingStored) {
  RenderingRequest request(*engine);
  const handler::PageKey key("tag", "missing");
  auto served = handler::ServeCachedPage(request, *cache, key.view(), "error", []() -> base::Result<html::ViewData> {
    return base::fail(http::httpError(404, "not found"));
  });
  ASSERT_FALSE(served);
  EXPECT_EQ(http::statusOf(served.error()), 404);
  EXPECT_FALSE(request.sent);
  EXPECT_FALSE(cache->Get("tagmissing"));
}

TEST(PageKey, JoinsPrefixAndParameterOfAnyLength) {
  EXPECT_EQ(handler::PageKey("tag", "news").view(), "tagnews");
  EXPECT_EQ(handler::PageKey("article", "").view(), "article");
  const std::string longParam(1000, 'x');
  EXPECT_EQ(handler::PageKey("article", longParam).view(), "article" + longParam);
}

}  // namespace
