/*
 * Checks parameter values, the "no rows" error and two pool failures without a database server.
 * Opening a pool succeeds even with an unusable port, so the pool tests look for the failure in
 * the first call that needs a connection.
 */
#include "mysql/param.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/context.hpp"
#include "mysql/error.hpp"
#include "mysql/pool.hpp"

namespace {

TEST(Param, KeepsIntegersAndText) {
  const std::string owned = "строка";
  // The smallest 64-bit value would show narrowing or a lost sign.
  const mysql::Param values[] = {0, std::numeric_limits<std::int64_t>::min(), "lit", owned};
  EXPECT_TRUE(values[0].isInteger());
  EXPECT_EQ(values[0].integer(), 0);
  EXPECT_EQ(values[1].integer(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(values[2].text(), "lit");
  EXPECT_EQ(values[3].text(), owned);
}

TEST(NoRows, IsRecognisedByComparison) {
  EXPECT_EQ(mysql::kNoRows.message, "sql: no rows in result set");
  base::Error copy = mysql::kNoRows;
  EXPECT_EQ(copy, mysql::kNoRows);
  // A message that is only a prefix of the real one must not compare equal.
  EXPECT_NE(base::Error{"sql: no rows"}, mysql::kNoRows);
}

// Failures that need no server: nothing listens, or the port is not a port.
TEST(PoolWithoutServer, BadPortsFailWithoutThePassword) {
  for (const char* port : {"", "abc", "0", "70000", "33 06"}) {
    auto pool = mysql::Pool::open({.connect = {"user", "s3cr:et@pw", "127.0.0.1", port, "db"}});
    ASSERT_TRUE(pool);
    auto pinged = (*pool)->ping(base::Context{});
    ASSERT_FALSE(pinged) << port;
    EXPECT_EQ(pinged.error().message.find("s3cr:et@pw"), std::string::npos) << pinged.error().message;
  }
}

TEST(PoolWithoutServer, CancelledContextFailsBeforeConnecting) {
  auto pool = mysql::Pool::open({.connect = {"user", "pw", "127.0.0.1", "1", "db"}});
  ASSERT_TRUE(pool);
  auto ctx = base::Context::cancellable();
  ctx.cancel();
  auto rows = (*pool)->query(ctx, "SELECT 1");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), ctx.check().error());
  // Zero open connections shows that the cancelled context was noticed before any connection was
  // kept for the call.
  EXPECT_EQ((*pool)->stats().open, 0u);
}

}  // namespace
