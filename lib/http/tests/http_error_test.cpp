/*
 * Checks which errors yield an HTTP status and what makes two errors equal, using a second domain
 * to show that the code alone is not enough.
 */
#include "http/http_error.hpp"

#include <gtest/gtest.h>

namespace http {
namespace {

constexpr base::ErrorDomain kOtherLayer{"other"};

TEST(HttpError, StatusIsReadOnlyFromErrorsOfTheHttpLayer) {
  struct Case {
    const char* name;
    base::Error error;
    // 0 stands for an error without an HTTP status; the loop derives all three expectations from
    // it.
    int status;
  };
  const Case cases[] = {
      {"made here", httpError(413, "Payload Too Large"), 413},
      {"ready-made 404", kNotFound, 404},
      {"plain failure", base::Error{"disk full"}, 0},
      {"same code, other layer", base::Error{.message = "Not Found", .code = 404, .domain = &kOtherLayer}, 0},
      {"same code, no layer", base::Error{.message = "Not Found", .code = 404}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusOf(c.error), c.status) << c.name;
    EXPECT_EQ(isHttpError(c.error), c.status != 0) << c.name;
    EXPECT_EQ(c.error == kNotFound, c.status == 404) << c.name;
  }
}

// The message counts as well as the code: a 404 with another text is not kNotFound.
TEST(HttpError, NotFoundIsRecognisedByComparing) {
  EXPECT_EQ(httpError(404, "Not Found"), kNotFound);
  EXPECT_NE(httpError(404, "Cannot GET /x"), kNotFound);
  EXPECT_NE(httpError(410, "Not Found"), kNotFound);
}

}  // namespace
}  // namespace http
