/*
 * Checks how cancellation and lane travel between contexts: copies and lane copies follow the
 * original's cancellation, while a renewed context starts afresh.
 */
#include "base/context.hpp"

#include <gtest/gtest.h>

TEST(Context, BackgroundIsNeverCancelled) {
  base::Context ctx;
  // A default-constructed context has nothing to cancel, so this call must leave no trace.
  ctx.cancel();
  EXPECT_FALSE(ctx.cancelled());
  EXPECT_TRUE(ctx.check().has_value());
}

TEST(Context, CopiesShareCancellation) {
  auto ctx = base::Context::cancellable();
  // Copied before the cancel, so the later checks pass only if the state is shared.
  base::Context copy = ctx;
  EXPECT_TRUE(copy.check().has_value());
  ctx.cancel();
  EXPECT_TRUE(copy.cancelled());
  ASSERT_FALSE(copy.check().has_value());
  EXPECT_EQ(copy.check().error().message, "context canceled");
}

TEST(Context, ALaneCopyKeepsTheCancellationAndLeavesTheOriginalsLane) {
  auto ctx = base::Context::cancellable();
  EXPECT_EQ(ctx.lane(), base::Lane::visitor);
  const base::Context owner = ctx.withLane(base::Lane::owner);
  EXPECT_EQ(owner.lane(), base::Lane::owner);
  EXPECT_EQ(ctx.lane(), base::Lane::visitor);
  ctx.cancel();
  EXPECT_TRUE(owner.cancelled());
}

TEST(Context, ARenewedContextIsAVisitorsAgain) {
  base::Context spent = base::Context::cancellable().withLane(base::Lane::owner);
  // Both cancellation and the owner lane are set first, so that renewal has something to drop.
  spent.cancel();
  const base::Context next = base::Context::renewed(std::move(spent));
  EXPECT_FALSE(next.cancelled());
  EXPECT_EQ(next.lane(), base::Lane::visitor);
}
