#include "base/context.hpp"

#include <gtest/gtest.h>

TEST(Context, BackgroundIsNeverCancelled) {
  base::Context ctx;
  ctx.cancel();
  EXPECT_FALSE(ctx.cancelled());
  EXPECT_TRUE(ctx.check().has_value());
}

TEST(Context, CopiesShareCancellation) {
  auto ctx = base::Context::cancellable();
  base::Context copy = ctx;
  EXPECT_TRUE(copy.check().has_value());
  ctx.cancel();
  EXPECT_TRUE(copy.cancelled());
  ASSERT_FALSE(copy.check().has_value());
  EXPECT_EQ(copy.check().error().message, "context canceled");
}
