#pragma once
#include <cstdint>

#include "base/context.hpp"
#include "base/error.hpp"

namespace interfaces {

// The site version: one counter that every admin write raises in its own
// transaction, so that each instance over the same database can tell that
// its cached pages are stale.
class ISiteVersionRepository {
 public:
  virtual ~ISiteVersionRepository() = default;
  virtual base::Result<std::uint64_t> Get(const base::Context& ctx) const = 0;
};

}  // namespace interfaces
