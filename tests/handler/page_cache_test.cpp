#include "services/handler/page_cache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "../config/recording_request.hpp"
#include "http/http_error.hpp"
#include "mapper/head.hpp"
#include "services/cache/cache.hpp"
#include "services/env/settings.hpp"

// Counts heap allocations made by the current thread, so a test can check
// that answering a cached page allocates nothing.
namespace {
thread_local long allocationsOnThisThread = 0;
}

// Out of line: inlined, g++ 12 sees free() meet operator new (or
// operator delete meet malloc) and warns of a mismatch that is none.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocationsOnThisThread;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::string kTemplates = std::string(VELBROOK_SOURCE_DIR) + "/internal/templates";

// What a repository returns: the address the record is stored under.
struct Record {
  std::string URL;
};

class PageCache : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(renderer->Load()); }

  // `target` answered as the article page with the parameter `param`, the
  // database holding the record under `stored`.
  base::Status serve(RecordingRequest& request, std::string_view param, const std::string& stored,
                     std::string_view text = "текст статьи") {
    const handler::CanonicalAddress address("/article/", param);
    return handler::ServeAddressedPage(
        request, *cache, *renderer, address, "error",
        [&]() -> base::Result<Record> {
          ++finds;
          return Record{stored};
        },
        [&](const Record&) -> base::Result<html::ViewData> {
          ++builds;
          return data(text);
        });
  }
  html::ViewData data(std::string_view text = "текст статьи") const {
    return html::ViewData{{"pageTitle", html::Value("Статья")},
                          {"code", html::Value(std::int64_t{200})},
                          {"text", html::Value(std::string(text))},
                          {"headTitle", html::Value("Мерцалинка")},
                          {"head", html::Value::record(mapper::NewPageHead(env, "Статья", "/article/x", "текст"))}};
  }

  env::Settings env;
  int renders = 0;
  std::unique_ptr<config::PageRenderer> renderer = CountingRenderer(env, kTemplates, renders);
  std::unique_ptr<handler::PageCache> cache = std::make_unique<handler::PageCache>(cache::CacheLimits{});
  int finds = 0;
  int builds = 0;
};

TEST_F(PageCache, HitSendsTheKeptRenderingWithoutAllocating) {
  // Longer than a small-string buffer, as article addresses are.
  const std::string url = "how-the-blog-keeps-its-pages-in-memory";
  RecordingRequest miss("/article/" + url);
  ASSERT_TRUE(serve(miss, url, url));
  ASSERT_TRUE(miss.sent);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(renders, 1);

  RecordingRequest hit("/article/" + url);
  const long before = allocationsOnThisThread;
  const base::Status served = serve(hit, url, url);
  const long allocations = allocationsOnThisThread - before;
  ASSERT_TRUE(served);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(renders, 1) << "a hit renders again";
  EXPECT_EQ(hit.sent.get(), miss.sent.get());

  std::string fresh;
  const html::ViewData page = data();
  ASSERT_TRUE(renderer->RenderInto(fresh, "error", page, "_layout"));
  EXPECT_EQ(hit.sent->bytes(), fresh);
}

// Every spelling of a page's address finds the one entry the first request
// made: none looks the page up, builds or keeps it again.
TEST_F(PageCache, EverySpellingOfAnAddressIsAnsweredFromItsOneEntry) {
  const struct {
    std::string target;
    std::string param;  // as the router finds it in `target`
    std::string stored;
  } cases[] = {
      {"/article/linux-notes", "linux-notes", "linux-notes"},
      {"/article/%6Cinux-notes", "%6Cinux-notes", "linux-notes"},
      {"/article/%6c%69nux%2Dnotes?utm_source=feed", "%6c%69nux%2Dnotes", "linux-notes"},
      {"/ARTICLE/linux-notes/", "linux-notes", "linux-notes"},
      // Cyrillic addresses: the site links them with upper-case escapes.
      {"/article/%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B8", "%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B8", "заметки"},
      {"/article/%d0%b7%d0%b0%d0%bc%d0%b5%d1%82%d0%ba%d0%b8", "%d0%b7%d0%b0%d0%bc%d0%b5%d1%82%d0%ba%d0%b8", "заметки"},
      {"/article/заметки", "заметки", "заметки"},
  };
  std::map<std::string, const http::KeptBody*> sent;  // stored address -> the body its spellings got
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RecordingRequest request(c.target);
    ASSERT_TRUE(serve(request, c.param, c.stored));
    EXPECT_EQ(request.redirectStatus, 0);
    ASSERT_TRUE(request.sent);
    const auto [first, inserted] = sent.try_emplace(c.stored, request.sent.get());
    EXPECT_EQ(request.sent.get(), first->second) << "another rendering than the first spelling's";
  }
  EXPECT_EQ(finds, 2) << "one look-up per page, not per spelling";
  EXPECT_EQ(builds, 2);
}

// The database compares addresses its own way (trailing spaces do not count
// in it): what it finds under another spelling is only redirected to, and
// neither read nor kept under that spelling.
TEST_F(PageCache, ARecordMatchedUnderAnotherSpellingIsOnlyRedirectedTo) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    RecordingRequest request("/article/linux-notes%20%20");
    ASSERT_TRUE(serve(request, "linux-notes%20%20", "linux-notes"));
    EXPECT_EQ(request.redirectStatus, 301);
    EXPECT_EQ(request.location, "/article/linux-notes");
    EXPECT_FALSE(request.sent);
  }
  EXPECT_EQ(finds, 2) << "a redirect of that kind was kept";
  EXPECT_EQ(builds, 0);
  EXPECT_FALSE(cache->Get("/article/linux-notes%20%20"));
}

// A page of 64 KiB or more is kept in a file. Evicted while an answer still
// sends it, the page keeps its file until that answer lets it go.
TEST_F(PageCache, AnEvictedPageClosesItsFileOnceNoAnswerSendsIt) {
  cache = std::make_unique<handler::PageCache>(cache::CacheLimits{.entries = 1});
  const std::string longText(100 * 1024, 'x');
  RecordingRequest first("/article/first");
  ASSERT_TRUE(serve(first, "first", "first", longText));
  ASSERT_TRUE(first.sent);
  const int file = first.sent->file();
  ASSERT_GE(file, 0) << "a page of 100 KiB was not kept in a file";

  RecordingRequest second("/article/second");
  ASSERT_TRUE(serve(second, "second", "second", longText));
  EXPECT_FALSE(cache->Get("/article/first"));
  EXPECT_NE(::fcntl(file, F_GETFD), -1) << "closed while an answer still sends it";
  first.sent.reset();
  EXPECT_EQ(::fcntl(file, F_GETFD), -1) << "the evicted page kept its file";
}

TEST_F(PageCache, FailedBuildIsReturnedAndNothingStored) {
  RecordingRequest request;
  auto served = handler::ServeCachedPage(
      request, *cache, *renderer, "tagmissing", "error",
      []() -> base::Result<html::ViewData> { return base::fail(http::httpError(404, "not found")); });
  ASSERT_FALSE(served);
  EXPECT_EQ(http::statusOf(served.error()), 404);
  EXPECT_FALSE(request.sent);
  EXPECT_FALSE(cache->Get("tagmissing"));
}

}  // namespace
