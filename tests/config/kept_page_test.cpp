/*
 * Checks a page that is rendered once and then sent from the kept bytes. The real site templates
 * are used for the successful case, and the result is compared with an independent render of the
 * same data. Renders are counted through the `now` function, so a count is meaningful only for
 * templates that call it. The failing cases check that nothing is sent and that an error is not
 * kept in place of a page.
 */
#include "services/config/kept_page.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "mapper/head.hpp"
#include "recording_request.hpp"
#include "services/config/functions.hpp"
#include "services/env/settings.hpp"

namespace {

const std::string kTemplates = std::string(VELBROOK_SOURCE_DIR) + "/internal/templates";

html::ViewData ErrorPageData(const env::Settings& env) {
  return html::ViewData{{"pageTitle", html::Value("Страница не найдена")},
                        {"code", html::Value(std::int64_t{404})},
                        {"text", html::Value("Запрашиваемая вами <страница> не найдена")},
                        {"headTitle", html::Value("Мерцалинка")},
                        {"head", html::Value::record(mapper::NewPageHead(env, "Страница не найдена", "", "текст"))}};
}

TEST(KeptPage, KeptBytesAreTheBytesOfAFreshRender) {
  env::Settings env;
  env.StaticVersion = "42";
  env.GAEnabled = true;
  int renders = 0;
  auto renderer = CountingRenderer(env, kTemplates, renders);
  ASSERT_TRUE(renderer->Load());
  const config::KeptPage page(*renderer, ErrorPageData(env), "error", "_layout");

  RecordingRequest first;
  ASSERT_TRUE(page.send(first));
  // The counts are compared before the fresh render further down, which goes through the same
  // counting renderer and raises the number again.
  EXPECT_EQ(renders, 1);
  RecordingRequest second;
  ASSERT_TRUE(page.send(second));
  ASSERT_TRUE(first.sent && second.sent);
  EXPECT_EQ(renders, 1) << "a hit renders again";
  // Comparing pointers, not contents, shows that the second request got the same object and not an
  // equal copy.
  EXPECT_EQ(second.sent.get(), first.sent.get()) << "a hit shares the kept bytes";

  std::string fresh;
  const html::ViewData data = ErrorPageData(env);
  ASSERT_TRUE(renderer->RenderInto(fresh, "error", data, "_layout"));
  EXPECT_EQ(second.sent->bytes(), fresh);
  EXPECT_EQ(second.sent->contentType(), "text/html; charset=utf-8");
  // The page really went through everything a render reads besides its data.
  EXPECT_NE(fresh.find("?v=42"), std::string::npos);
  EXPECT_NE(fresh.find("analytics.js"), std::string::npos);
  EXPECT_NE(fresh.find("© " + std::to_string(config::TemplateYear())), std::string::npos);
  EXPECT_NE(fresh.find("&lt;страница&gt;"), std::string::npos);
}

TEST(KeptPage, FailedRenderSendsAndKeepsNothing) {
  env::Settings env;
  auto renderer = config::NewPageRenderer(env, kTemplates);
  ASSERT_TRUE(renderer->Load());
  // The load succeeds and the template name is wrong, so the error comes from the send and not
  // from the constructor.
  const config::KeptPage page(*renderer, ErrorPageData(env), "no-such-page", "_layout");
  RecordingRequest request;
  auto sent = page.send(request);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "render: template no-such-page does not exist");
  EXPECT_FALSE(request.sent);
}

// A render that fails on its way (a template function refusing its
// arguments) is tried again by the next request, not kept.
TEST(KeptPage, FailedRenderIsTriedAgain) {
  // Must be a writable array, since `mkdtemp` replaces the X characters in place.
  char pattern[] = "/tmp/velbrook-kept-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  // `now` stands first so that the render is counted before `noescape` refuses the number 1; in
  // the other order the counter could stay at zero and prove nothing.
  std::ofstream(dir / "broken.html") << "{{now}}{{noescape 1}}";
  env::Settings env;
  int renders = 0;
  auto renderer = CountingRenderer(env, dir.string(), renders);
  ASSERT_TRUE(renderer->Load());
  const config::KeptPage page(*renderer, html::ViewData{}, "broken", "");
  RecordingRequest request;
  EXPECT_FALSE(page.send(request));
  RecordingRequest again;
  EXPECT_FALSE(page.send(again));
  EXPECT_FALSE(request.sent || again.sent);
  EXPECT_EQ(renders, 2) << "a failed render is tried again, not kept";
  // Output had already begun when the render failed, yet no bytes may count as kept.
  EXPECT_EQ(page.renderedBytes(), 0U);
  std::filesystem::remove_all(dir);
}

}  // namespace
