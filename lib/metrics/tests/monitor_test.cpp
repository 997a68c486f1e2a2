#include "metrics/monitor.hpp"
#include "http/http_error.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace {

// Just enough of a request for the metrics handler.
class FakeRequest : public http::RequestContext {
 public:
  FakeRequest(std::string method, std::string accept, std::string target = "/admin/metrics")
      : method_(std::move(method)), accept_(std::move(accept)), target_(std::move(target)) {}

  std::string_view method() const override { return method_; }
  std::string_view path() const override { return "/admin/metrics"; }
  std::string_view target() const override { return target_; }
  std::string_view param(std::string_view) const override { return ""; }
  std::string_view header(std::string_view name) const override {
    if (name != "Accept") return {};
    return accept_;
  }
  std::string_view body() const override { return ""; }
  const base::Context& context() const override { return context_; }

  void status(int code) override { status_ = code; }
  int status() const override { return status_; }
  void setHeader(std::string_view name, std::string_view value) override { headers_[std::string(name)] = value; }
  void addHeader(std::string_view name, std::string_view value) override { headers_[std::string(name)] = value; }
  std::string_view responseHeader(std::string_view name) const override {
    auto it = headers_.find(std::string(name));
    return it == headers_.end() ? std::string_view() : std::string_view(it->second);
  }
  void send(std::string body, std::string_view contentType) override {
    body_ = std::move(body);
    contentType_ = contentType;
  }
  void redirect(std::string_view, int) override {}
  base::Status next() override { return {}; }

  const std::string& sentBody() const { return body_; }
  const std::string& sentType() const { return contentType_; }

 public:
  base::Status render(std::string_view, const html::ViewData&, std::string_view) override {
    return base::fail("no views");
  }

 private:
  std::string method_;
  std::string accept_;
  std::string target_;
  base::Context context_;
  int status_ = 0;
  std::map<std::string, std::string> headers_;
  std::string body_;
  std::string contentType_;
};

class MonitorTest : public ::testing::Test {
 protected:
  http::Handler handler = metrics::monitor(metrics::MonitorSettings{.period = std::chrono::hours(1)});
};

TEST_F(MonitorTest, ExactJsonAcceptGetsTheLatestSample) {
  FakeRequest request("GET", "application/json");
  ASSERT_TRUE(handler(request).has_value());
  EXPECT_EQ(request.status(), 200);
  EXPECT_EQ(request.sentType(), "application/json");
  auto doc = boost::json::parse(request.sentBody()).as_object();
  EXPECT_GT(doc.at("pid").as_object().at("ram").to_number<std::uint64_t>(), 0u);
  EXPECT_GT(doc.at("os").as_object().at("total_ram").to_number<std::uint64_t>(), 0u);
}

TEST_F(MonitorTest, AnyOtherAcceptGetsThePage) {
  for (const char* accept : {"", "text/html", "application/json, text/plain", "application/json;q=1",
                             "Application/JSON", " application/json", "*/*"}) {
    FakeRequest request("GET", accept);
    ASSERT_TRUE(handler(request).has_value()) << accept;
    EXPECT_EQ(request.status(), 200) << accept;
    EXPECT_EQ(request.sentType(), "text/html; charset=utf-8") << accept;
    EXPECT_EQ(request.sentBody(), metrics::monitorPage()) << accept;
  }
}

TEST_F(MonitorTest, OtherMethodsAreNotAllowed) {
  for (const char* method : {"HEAD", "POST", "PUT", "DELETE", "OPTIONS", "get"}) {
    FakeRequest request(method, "application/json");
    auto result = handler(request);
    ASSERT_FALSE(result.has_value()) << method;
    EXPECT_EQ(http::statusOf(result.error()), 405);
    EXPECT_EQ(result.error().message, "Method Not Allowed");
    EXPECT_TRUE(request.sentBody().empty()) << method;
  }
}

TEST(MonitorApplicationPage, AnswersBrowsersOnly) {
  int pages = 0;
  http::Handler handler = metrics::monitor(metrics::MonitorSettings{
      .period = std::chrono::hours(1), .page = [&pages](http::RequestContext& c) -> base::Status {
        ++pages;
        c.status(200);
        c.send("own page", "text/html; charset=utf-8");
        return {};
      }});
  FakeRequest browser("GET", "text/html");
  ASSERT_TRUE(handler(browser));
  EXPECT_EQ(browser.sentBody(), "own page");
  FakeRequest poll("GET", "application/json");
  ASSERT_TRUE(handler(poll));
  EXPECT_EQ(poll.sentType(), "application/json");
  FakeRequest head("HEAD", "text/html");
  EXPECT_FALSE(handler(head));
  EXPECT_EQ(pages, 1);
}

TEST_F(MonitorTest, ThePageLoadsItsScriptAndStyleFromItsOwnAddress) {
  const struct {
    const char* query;
    std::string_view body;
    const char* type;
  } assets[] = {
      {"?asset=script", metrics::monitorScript(), "text/javascript; charset=utf-8"},
      {"?asset=style", metrics::monitorStyle(), "text/css; charset=utf-8"},
      {"?asset=other", metrics::monitorPage(), "text/html; charset=utf-8"},
  };
  for (const auto& asset : assets) {
    FakeRequest request("GET", "", std::string("/admin/metrics") + asset.query);
    ASSERT_TRUE(handler(request).has_value()) << asset.query;
    EXPECT_EQ(request.sentType(), asset.type) << asset.query;
    EXPECT_EQ(request.sentBody(), asset.body) << asset.query;
  }
}

TEST(MonitorPage, HasNoInlineScriptOrStyleAndPollsAsJson) {
  std::string_view page = metrics::monitorPage();
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<canvas"), std::string_view::npos);
  EXPECT_NE(page.find(R"(<script src="?asset=script" defer></script>)"), std::string_view::npos);
  EXPECT_NE(page.find(R"(<link rel="stylesheet" href="?asset=style">)"), std::string_view::npos);
  for (const char* inline_ : {"<style", "<script>", " style=", "onload=", "http://", "https://", "@import"}) {
    EXPECT_EQ(page.find(inline_), std::string_view::npos) << inline_;
  }
  std::string_view script = metrics::monitorScript();
  EXPECT_NE(script.find("Accept: \"application/json\""), std::string_view::npos);
  EXPECT_NE(script.find("credentials: \"same-origin\""), std::string_view::npos);
  // The delay between polls, as the script sets it: just under the period
  // at which the server samples, so that every sample is fetched and none
  // is fetched twice over.
  constexpr std::string_view kDelay = "var POLL_DELAY_MS = ";
  const std::size_t delayAt = script.find(kDelay);
  ASSERT_NE(delayAt, std::string_view::npos);
  const std::chrono::milliseconds delay(std::atoi(std::string(script.substr(delayAt + kDelay.size(), 12)).c_str()));
  EXPECT_LT(delay, metrics::MonitorSettings{}.period);
  EXPECT_GT(delay, metrics::MonitorSettings{}.period * 3 / 4);
  EXPECT_NE(script.find("setTimeout(poll, POLL_DELAY_MS)"), std::string_view::npos) << "each poll schedules the next";
  EXPECT_NE(metrics::monitorStyle().find("canvas"), std::string_view::npos);
  for (std::string_view part : {script, metrics::monitorStyle()}) {
    EXPECT_EQ(part.find("http://"), std::string_view::npos);
    EXPECT_EQ(part.find("https://"), std::string_view::npos);
  }
}

}  // namespace
