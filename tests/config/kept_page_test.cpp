#include "services/config/kept_page.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mapper/head.hpp"
#include "rendering_request.hpp"
#include "services/config/config.hpp"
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
  auto engine = config::initEngine(env, kTemplates);
  ASSERT_TRUE(engine->load());
  const config::KeptPage page(ErrorPageData(env), "error", "_layout");

  RenderingRequest first(*engine);
  ASSERT_TRUE(page.send(first));
  RenderingRequest second(*engine);
  ASSERT_TRUE(page.send(second));
  ASSERT_TRUE(first.sent && second.sent);
  EXPECT_EQ(first.renders, 1);
  EXPECT_EQ(second.renders, 0) << "a hit renders again";
  EXPECT_EQ(second.sent.get(), first.sent.get()) << "a hit shares the kept bytes";

  std::string fresh;
  const html::ViewData data = ErrorPageData(env);
  ASSERT_TRUE(engine->render(fresh, "error", data, "_layout"));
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
  auto engine = config::initEngine(env, kTemplates);
  ASSERT_TRUE(engine->load());
  const config::KeptPage page(ErrorPageData(env), "no-such-page", "_layout");
  RenderingRequest request(*engine);
  auto sent = page.send(request);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "render: template no-such-page does not exist");
  EXPECT_FALSE(request.sent);
  RenderingRequest again(*engine);
  EXPECT_FALSE(page.send(again));
  EXPECT_EQ(again.renders, 1) << "a failed render is tried again, not kept";
}

}  // namespace
