/*
 * Throws values of different types and checks the base::Error that errorFromFault makes of each,
 * down to a type it cannot describe.
 */
#include "fault.hpp"
#include "http/http_error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace http::detail {
namespace {

template <class Thrown>
base::Error Caught(Thrown thrown) {
  try {
    throw thrown;
  } catch (...) {
    // std::current_exception() holds the thrown value only while it is being handled, so the
    // conversion must run inside the catch block.
    return errorFromFault(std::current_exception());
  }
}

struct Unnamed {};

TEST(ErrorFromFault, EveryThrownKindBecomesAnError) {
  EXPECT_EQ(Caught(httpError(404, "kept")), httpError(404, "kept"));
  EXPECT_EQ(Caught(std::runtime_error("boom")).message, "boom");
  EXPECT_EQ(Caught(std::out_of_range("index")).message, "index");
  EXPECT_EQ(Caught("text").message, "text");
  EXPECT_EQ(Caught(std::string("string")).message, "string");
  EXPECT_EQ(Caught(42).message, "42");
  EXPECT_EQ(Caught(Unnamed{}).message, "unknown fault");
  EXPECT_FALSE(isHttpError(Caught(Unnamed{})));
}

}  // namespace
}  // namespace http::detail
