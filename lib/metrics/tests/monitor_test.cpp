/*
 * Drives the metrics handler with a fake request and checks what it sent back or which error it
 * returned. The fixture builds a handler over a real sampler and a page that counts its calls, so
 * a test can tell whether the sampler's JSON or the page answered. The last test builds a handler
 * with no page. The figures come from the running system, so the tests need a readable /proc.
 */
#include "metrics/monitor.hpp"
#include "http/http_error.hpp"

#include <chrono>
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
  // Answers only for the exact name "Accept"; any other header reads as empty.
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
  // Redirecting does nothing and next() just succeeds, since neither the metrics handler nor the
  // test page calls them.
  void redirect(std::string_view, int) override {}
  base::Status next() override { return {}; }

  const std::string& sentBody() const { return body_; }
  const std::string& sentType() const { return contentType_; }

 private:
  std::string method_;
  std::string accept_;
  std::string target_;
  base::Context context_;
  // Starts at 0, so a 200 seen by a test must have been set by the handler.
  int status_ = 0;
  std::map<std::string, std::string> headers_;
  std::string body_;
  std::string contentType_;
};

// A monitor with the application's page, which counts the requests it got.
class MonitorTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so the count starts at 0 every time.
  int pages = 0;
  // An hour is far longer than a test, so the figures served are those the sampler took in its
  // constructor. Teardown does not wait the hour out, because the sampler's destructor wakes its
  // thread.
  http::Handler handler = metrics::monitor(metrics::MonitorSettings{
      .period = std::chrono::hours(1), .page = [this](http::RequestContext& c) -> base::Status {
        ++pages;
        c.send("own page", "text/html; charset=utf-8");
        return {};
      }});
};

TEST_F(MonitorTest, ExactJsonAcceptGetsTheLatestSample) {
  FakeRequest request("GET", "application/json");
  ASSERT_TRUE(handler(request).has_value());
  EXPECT_EQ(request.status(), 200);
  EXPECT_EQ(request.sentType(), "application/json");
  auto doc = boost::json::parse(request.sentBody()).as_object();
  // Resident memory above 0 shows that a sample was ready before the first request. to_number is
  // used because the parser stores a small positive integer as signed, which as_uint64 would
  // reject.
  EXPECT_GT(doc.at("pid").as_object().at("ram").to_number<std::uint64_t>(), 0u);
  EXPECT_GT(doc.at("os").as_object().at("total_ram").to_number<std::uint64_t>(), 0u);
}

TEST_F(MonitorTest, AnyOtherAcceptGetsThePage) {
  // Near misses of the JSON type count as other values too: a list, a parameter, different letter
  // case or a leading space each lead to the page.
  for (const char* accept : {"", "text/html", "application/json, text/plain", "application/json;q=1",
                             "Application/JSON", " application/json", "*/*"}) {
    FakeRequest request("GET", accept);
    ASSERT_TRUE(handler(request).has_value()) << accept;
    EXPECT_EQ(request.status(), 200) << accept;
    EXPECT_EQ(request.sentType(), "text/html; charset=utf-8") << accept;
    EXPECT_EQ(request.sentBody(), "own page") << accept;
  }
  // A query is the page's own business.
  FakeRequest asset("GET", "", "/admin/metrics?asset=script");
  ASSERT_TRUE(handler(asset).has_value());
  EXPECT_EQ(asset.sentBody(), "own page");
  // Seven Accept values and the request with a query.
  EXPECT_EQ(pages, 8);
}

// The method is checked before Accept, so asking for JSON does not help. Lower-case "get" is
// refused as well, since the comparison is case-sensitive.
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

// Neither a JSON poll nor a HEAD request may reach the page, even when the HEAD asks for HTML, so
// the counter has to stay at 0.
TEST_F(MonitorTest, OnlyBrowsersGetThePage) {
  FakeRequest poll("GET", "application/json");
  ASSERT_TRUE(handler(poll));
  EXPECT_EQ(poll.sentType(), "application/json");
  FakeRequest head("HEAD", "text/html");
  EXPECT_FALSE(handler(head));
  EXPECT_EQ(pages, 0);
}

// With an empty page handler, a GET for anything but JSON must come back as a 406 error with no
// body sent, while JSON still works.
TEST(MonitorWithoutPage, AnswersOnlyJson) {
  http::Handler handler = metrics::monitor(metrics::MonitorSettings{.period = std::chrono::hours(1)});
  FakeRequest poll("GET", "application/json");
  ASSERT_TRUE(handler(poll));
  EXPECT_EQ(poll.sentType(), "application/json");
  FakeRequest browser("GET", "text/html");
  auto result = handler(browser);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(http::statusOf(result.error()), 406);
  EXPECT_TRUE(browser.sentBody().empty());
}

}  // namespace
