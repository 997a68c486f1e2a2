/*
 * Runs the page renderer against small template trees written to a temporary directory. Each test
 * writes its files, loads the renderer and then compares rendered text or error messages, often
 * changing the files after the load to show that they are not read again. Directory reads are
 * observed from outside through inotify, and one test renders from several threads at once.
 */
#include "services/config/page_renderer.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "html/view_data.hpp"
#include "services/env/settings.hpp"

namespace {

namespace fs = std::filesystem;

// Counts how often a directory itself is opened for reading its entries,
// as the kernel reports it (inotify), so that the code under test needs no
// hook: every walk over the templates opens their directory once.
class DirectoryOpens {
 public:
  // Non-blocking, so that the reading loop in `count` ends when no events are queued instead of
  // waiting for the next one.
  explicit DirectoryOpens(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK)) {
    // The watch starts here, so opens made earlier are not counted; create the object before the
    // load under test.
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ONLYDIR);
  }
  ~DirectoryOpens() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  DirectoryOpens(const DirectoryOpens&) = delete;
  DirectoryOpens& operator=(const DirectoryOpens&) = delete;

  // Opens of the directory since the last call (-1 when inotify failed).
  int count() {
    if (fd_ < 0) return -1;
    // The buffer is read through `inotify_event` pointers, so it needs that type's alignment.
    alignas(inotify_event) char events[4096];
    ssize_t got;
    while ((got = ::read(fd_, events, sizeof events)) > 0) {
      // One read can return several events of different lengths, as each is followed by `len`
      // bytes of name; the step has to include them to land on the next header. Files opened
      // inside the directory arrive with a name and are passed over.
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // The watched directory itself: no name, and marked as a directory.
        if ((event->mask & IN_ISDIR) != 0 && event->len == 0) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // Resets the tally, so that each call reports only what happened since the one before.
    return std::exchange(opens_, 0);
  }

 private:
  int fd_;
  int opens_ = 0;
};

// Gives each test its own empty directory and default settings, and removes the directory
// afterwards. The renderer is left to the test, because what is on disk when it loads is usually
// the point.
class PageRenderer : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/velbrook-views-XXXXXX";
    dir = ::mkdtemp(templ);
  }
  void TearDown() override { fs::remove_all(dir); }

  void write(const std::string& name, const std::string& text) {
    // Names may contain a subdirectory, as in "admin/tag_edit.html", which has to exist before the
    // stream can create the file.
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << text;
  }

  base::Status render(const config::PageRenderer& renderer, std::string& out, std::string_view name,
                      std::string_view layout, const html::ViewData& data = {}) {
    return renderer.RenderInto(out, name, data, layout);
  }

  env::Settings env;
  fs::path dir;
};

TEST_F(PageRenderer, NamesTemplatesByRelativePathAndSkipsOtherFiles) {
  write("_layout.html", "<main>{{embed}}</main>");
  write("admin/tag_edit.html", "<p>{{.x}}</p>");
  write("notes.htm", "x");
  write("page.html.bak", "x");
  // Nothing is left of this file name once the extension is removed, so it must not become a
  // template called "sub/".
  write("sub/.html", "x");
  auto renderer = config::NewPageRenderer(env, dir.string());
  ASSERT_TRUE(renderer->Load());

  std::string out;
  html::ViewData data{{"x", html::Value("<b>")}};
  ASSERT_TRUE(render(*renderer, out, "admin/tag_edit", "_layout", data));
  EXPECT_EQ(out, "<main><p>&lt;b&gt;</p></main>");
  // Tries the names that the skipped files would have had under a looser rule, such as "page" or
  // "page.html" for page.html.bak.
  for (const char* skipped : {"notes", "notes.htm", "page.html", "page", "sub/", "sub"}) {
    std::string ignored;
    EXPECT_FALSE(render(*renderer, ignored, skipped, "")) << skipped;
  }
}

TEST_F(PageRenderer, RenderErrorsNameWhatIsMissing) {
  write("_layout.html", "{{embed}}");
  write("page.html", "{{embed}}");
  auto renderer = config::NewPageRenderer(env, dir.string());
  ASSERT_TRUE(renderer->Load());
  std::string out;
  // With both the page and the layout requested, a missing page is reported by its own name, and a
  // missing layout is worded differently.
  EXPECT_EQ(render(*renderer, out, "index", "_layout").error().message, "render: template index does not exist");
  EXPECT_EQ(render(*renderer, out, "page", "nolayout").error().message, "render: layout nolayout does not exist");
  // A page that calls embed itself, outside a layout render.
  auto direct = render(*renderer, out, "page", "");
  ASSERT_FALSE(direct);
  EXPECT_NE(direct.error().message.find("layout called unexpectedly."), std::string::npos);
}

// The prefixes put the files in order around the broken one: what sorts before it stays usable and
// what sorts after it is never loaded.
TEST_F(PageRenderer, BrokenTemplateIsReportedOnceAndEarlierOnesStayUsable) {
  write("a_ok.html", "ok {{.x}}");
  write("m_broken.html", "{{if}}");
  write("z_after.html", "after");
  // Placed after the first writes and before the renderer, so the whole life of the renderer is
  // watched.
  DirectoryOpens opens(dir);
  auto renderer = config::NewPageRenderer(env, dir.string());
  auto loaded = renderer->Load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("m_broken"), std::string::npos) << loaded.error().message;
  // Mended after the load: a load that read the files again would succeed.
  write("m_broken.html", "mended");
  // Compares the whole result, so the second call must return the same error although the file on
  // disk is now valid.
  EXPECT_TRUE(renderer->Load() == loaded) << "the load is never repeated";

  std::string out;
  ASSERT_TRUE(render(*renderer, out, "a_ok", "", html::ViewData{{"x", html::Value(1)}}));
  EXPECT_EQ(out, "ok 1");
  EXPECT_EQ(render(*renderer, out, "z_after", "").error().message, "render: template z_after does not exist");
  // Mending the file opened m_broken.html, not the directory, so it does not add to this number.
  EXPECT_EQ(opens.count(), 1) << "the template directory is read once, by the first load";
}

TEST_F(PageRenderer, MissingDirectoryFailsTheLoadAndEveryRender) {
  auto renderer = config::NewPageRenderer(env, (dir / "nope").string());
  EXPECT_FALSE(renderer->Load());
  std::string out;
  // After a failed load a render still returns an ordinary error, the same one as for an unknown
  // template.
  EXPECT_EQ(render(*renderer, out, "index", "_layout").error().message, "render: template index does not exist");
}

TEST_F(PageRenderer, FilesChangedAfterLoadChangeNothing) {
  write("page.html", "one");
  auto renderer = config::NewPageRenderer(env, dir.string());
  ASSERT_TRUE(renderer->Load());
  write("page.html", "two");
  std::string out;
  ASSERT_TRUE(render(*renderer, out, "page", ""));
  EXPECT_EQ(out, "one");
}

TEST_F(PageRenderer, LayoutRendersRunInParallelOnSharedData) {
  write("_layout.html", "[{{embed}}]");
  write("page.html", "{{range .items}}{{.}},{{end}}");
  auto renderer = config::NewPageRenderer(env, dir.string());
  ASSERT_TRUE(renderer->Load());
  // A single data object is read by all threads, so rendering must not modify it.
  html::ViewData data{{"items", html::Value::list(std::vector<std::string>{"a", "<b>", "c"})}};
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  // Eight threads of 500 renders give 4000 chances for output to mix; each render has its own
  // string, leaving the renderer and the data as the shared parts.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        std::string out;
        if (!render(*renderer, out, "page", "_layout", data) || out != "[a,&lt;b&gt;,c,]") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// What a template function prints is a plain value, escaped where it
// stands like any other: a setting cannot add markup to a page, nor end the
// attribute it is printed in. Only noescape trusts its text.
TEST_F(PageRenderer, WhatFunctionsPrintIsEscapedByItsContext) {
  write("page.html", "<p>{{version}}</p><a href=\"/css/site.css?v={{version}}\">x</a>{{noescape .html}}");
  // The quote would end the attribute and the tag would add markup if either were printed raw.
  env.StaticVersion = "1\"><b>x</b>";
  auto renderer = config::NewPageRenderer(env, dir.string());
  ASSERT_TRUE(renderer->Load());
  std::string out;
  ASSERT_TRUE(render(*renderer, out, "page", "", html::ViewData{{"html", html::Value("<i>own</i>")}}));
  // The same value is escaped in two ways: the quote becomes &#34; in the paragraph but %22 in the
  // query of the link. The text passed through `noescape` comes out unchanged.
  EXPECT_EQ(
      out,
      "<p>1&#34;&gt;&lt;b&gt;x&lt;/b&gt;</p><a href=\"/css/site.css?v=1%22%3E%3Cb%3Ex%3C%2Fb%3E\">x</a><i>own</i>");
}

}  // namespace
