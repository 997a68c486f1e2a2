// Body parsing as a handler uses it: read over a prefilled record, then check
// the rules.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include <boost/describe/class.hpp>

#include "http/form_body.hpp"
#include "http/http_error.hpp"
#include "validate/validator.hpp"

namespace sample {

struct Flag {
  std::int64_t ID = 0;
  std::string Name;
  bool IsActive = false;
};
BOOST_DESCRIBE_STRUCT(Flag, (), (ID, Name, IsActive))

}  // namespace sample

template <>
struct validate::Schema<sample::Flag> {
  static constexpr std::string_view name = "Flag";
  // Validation applies the third string of each row. Parsing uses only the first two, so a record
  // that breaks a rule still parses.
  static constexpr std::array<validate::FieldSpec, 3> fields{{
      {"ID", "", ""},
      {"Name", "name", "required,max=255"},
      {"IsActive", "is_active", "required"},
  }};
};

namespace {

// Only what parseBody reads is answered; the rest is never called.
class FakeRequest : public http::RequestContext {
 public:
  FakeRequest(std::string contentType, std::string body)
      : contentType_(std::move(contentType)), body_(std::move(body)) {}

  std::string_view method() const override { return "POST"; }
  std::string_view path() const override { return "/"; }
  std::string_view target() const override { return "/"; }
  std::string_view param(std::string_view) const override { return ""; }
  // Compares the name exactly, so `parseBody` has to ask for "Content-Type" in this spelling to
  // find the type.
  std::string_view header(std::string_view name) const override {
    return name == "Content-Type" ? std::string_view(contentType_) : std::string_view();
  }
  std::string_view body() const override { return body_; }
  const base::Context& context() const override { return context_; }
  void status(int) override {}
  int status() const override { return 200; }
  void setHeader(std::string_view, std::string_view) override {}
  void addHeader(std::string_view, std::string_view) override {}
  std::string_view responseHeader(std::string_view) const override { return ""; }
  void send(std::string, std::string_view) override {}
  void redirect(std::string_view, int) override {}
  base::Status next() override { return {}; }

 public:
 private:
  // Owned here because `header` and `body` hand out views, which stay valid only as long as the
  // request lives.
  std::string contentType_;
  std::string body_;
  base::Context context_;
};

TEST(ParseBodyTest, ReadsTheRequestByItsContentType) {
  FakeRequest request("application/x-www-form-urlencoded", "name=abc&is_active=on");
  sample::Flag flag;
  ASSERT_TRUE(http::parseBody(request, flag));
  EXPECT_EQ(flag.Name, "abc");
  EXPECT_TRUE(flag.IsActive);
  // An empty list means no rule was broken: "abc" is neither empty nor longer than 255, and the
  // flag is true.
  EXPECT_TRUE(validate::Validator{}.validate(flag).empty());
}

// An empty value is stored as false without a parse error, and "required" then fails because false
// is the zero value of a bool. So a form cannot turn this flag off and still pass validation.
TEST(ParseBodyTest, EmptyFlagParsesAsFalseAndFailsRequired) {
  FakeRequest request("application/x-www-form-urlencoded", "is_active=");
  // Starts as true, so the false below must come from the request; the name is not sent and keeps
  // its value.
  sample::Flag flag{1, "kept", true};
  ASSERT_TRUE(http::parseBody(request, flag));
  EXPECT_FALSE(flag.IsActive);
  EXPECT_EQ(flag.Name, "kept");
  // The error names the type and the member, not the form key "is_active". The name that was kept
  // satisfies its rules and adds no second entry.
  std::vector<validate::FieldError> expected{{"Flag", "IsActive", "required", ""}};
  EXPECT_EQ(validate::Validator{}.validate(flag), expected);
}

// The refusal reaches the handler as the same 422 error that decoding gives, unchanged by
// `parseBody`.
TEST(ParseBodyTest, PlainTextIsRefused) {
  FakeRequest request("text/plain", "name=abc");
  sample::Flag flag;
  auto status = http::parseBody(request, flag);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), http::httpError(422, "Unprocessable Entity"));
}

}  // namespace
