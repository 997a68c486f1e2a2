#include "services/config/kept_page.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_env.hpp"
#include "services/config/config.hpp"
#include "services/config/functions.hpp"

namespace {

// A request context that renders through a real view engine and records
// what was sent.
class RenderingRequest final : public http::RequestContext {
 public:
  explicit RenderingRequest(http::ViewEngine& engine) : engine_(engine) {}

  std::shared_ptr<const http::KeptBody> sent;
  int renders = 0;

  std::string_view method() const override { return "GET"; }
  std::string_view path() const override { return "/"; }
  std::string_view target() const override { return "/"; }
  std::string_view param(std::string_view) const override { return {}; }
  std::string_view header(std::string_view) const override { return {}; }
  std::string_view body() const override { return {}; }
  const base::Context& context() const override { return context_; }
  void status(int) override {}
  int status() const override { return 200; }
  void setHeader(std::string_view, std::string_view) override {}
  void addHeader(std::string_view, std::string_view) override {}
  std::string_view responseHeader(std::string_view) const override { return {}; }
  void send(std::string, std::string_view) override { ADD_FAILURE() << "a kept page is sent kept"; }
  void sendKept(std::shared_ptr<const http::KeptBody> body) override { sent = std::move(body); }
  void redirect(std::string_view, int) override {}
  base::Status next() override { return {}; }

 protected:
  base::Status renderErased(std::string_view, const void*, const std::type_info&, std::string_view) override {
    return base::fail("not used");
  }
  base::Status renderInto(std::string& out, std::string_view name, const void* data, const std::type_info& type,
                          std::string_view layout) override {
    ++renders;
    return engine_.render(out, name, data, type, layout);
  }

 private:
  http::ViewEngine& engine_;
  base::Context context_;
};

const std::string kTemplates = std::string(VELBROOK_SOURCE_DIR) + "/internal/templates";

html::ViewData ErrorPageData() {
  return html::ViewData{{"pageTitle", html::Value("Страница не найдена")},
                        {"code", html::Value(std::int64_t{404})},
                        {"text", html::Value("Запрашиваемая вами <страница> не найдена")},
                        {"headTitle", html::Value("Мерцалинка")}};
}

TEST(KeptPage, KeptBytesAreTheBytesOfAFreshRender) {
  FakeEnv env;
  env.staticVersion = "42";
  env.ga = true;
  auto engine = config::initEngine(env, kTemplates);
  ASSERT_TRUE(engine->load());
  const config::KeptPage page(ErrorPageData(), "error", "_layout");

  RenderingRequest first(*engine);
  ASSERT_TRUE(page.send(first));
  RenderingRequest second(*engine);
  ASSERT_TRUE(page.send(second));
  ASSERT_TRUE(first.sent && second.sent);
  EXPECT_EQ(first.renders, 1);
  EXPECT_EQ(second.renders, 0) << "a hit renders again";
  EXPECT_EQ(second.sent.get(), first.sent.get()) << "a hit shares the kept bytes";

  std::string fresh;
  const html::ViewData data = ErrorPageData();
  ASSERT_TRUE(engine->render(fresh, "error", &data, typeid(html::ViewData), "_layout"));
  EXPECT_EQ(second.sent->bytes(), fresh);
  EXPECT_EQ(second.sent->contentType(), "text/html; charset=utf-8");
  // The page really went through everything a render reads besides its data.
  EXPECT_NE(fresh.find("?v=42"), std::string::npos);
  EXPECT_NE(fresh.find("analytics.js"), std::string::npos);
  EXPECT_NE(fresh.find("© " + std::to_string(config::TemplateYear())), std::string::npos);
  EXPECT_NE(fresh.find("&lt;страница&gt;"), std::string::npos);
}

TEST(KeptPage, FailedRenderSendsAndKeepsNothing) {
  FakeEnv env;
  auto engine = config::initEngine(env, kTemplates);
  ASSERT_TRUE(engine->load());
  const config::KeptPage page(ErrorPageData(), "no-such-page", "_layout");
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
