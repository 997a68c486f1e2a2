#pragma once
// The context an admin handler hands to the repositories: the request's own
// (cancelled with it) in the owner's lane, so that the database pool serves
// it from the part visitors cannot hold (DB_ADMIN_RESERVE): a flood of
// anonymous requests never locks the owner out of the admin.

#include "base/context.hpp"
#include "http/request_context.hpp"

namespace admin {

inline base::Context OwnerContext(const http::RequestContext& ctx) { return ctx.context().withLane(base::Lane::owner); }

}  // namespace admin
