#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "models/media.hpp"

namespace interfaces {

// Uploaded files. A name is made from the content, so storing a name that
// exists already keeps the stored row: Add says whether it stored one (true)
// or found it there (false). Remove deletes a row, for an upload that failed
// part-way to take back what it stored; a name with no row is no error.
// GetByName gives nothing when no file has the name. Safe from any thread;
// every call blocks its caller for the statement's duration.
class IMediaRepository {
 public:
  virtual ~IMediaRepository() = default;
  virtual base::Result<bool> Add(const base::Context& ctx, const models::Media& media) const = 0;
  virtual base::Status Remove(const base::Context& ctx, std::string_view name) const = 0;
  virtual base::Result<std::optional<models::Media>> GetByName(const base::Context& ctx,
                                                               std::string_view name) const = 0;
  // Up to `limit` names after `after` in name order ("" starts at the first):
  // a walk over every file without holding their bytes.
  virtual base::Result<std::vector<std::string>> GetNamesAfter(const base::Context& ctx, std::string_view after,
                                                               std::int64_t limit) const = 0;
};

}  // namespace interfaces
