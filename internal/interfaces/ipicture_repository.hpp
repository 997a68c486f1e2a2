#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "models/picture.hpp"

namespace interfaces {

// The uploaded covers whose copies were made (table `media_picture`). Lists
// are all or nothing; GetByName gives nothing when the name has no row. Safe
// from any thread; every call blocks its caller for the statement's duration.
class IPictureRepository {
 public:
  virtual ~IPictureRepository() = default;
  // Stores the row; a picture stored before (same name) keeps its row.
  virtual base::Status Add(const base::Context& ctx, const models::Picture& picture) const = 0;
  virtual base::Result<std::optional<models::Picture>> GetByName(const base::Context& ctx,
                                                                 std::string_view name) const = 0;
  // The pictures that published articles show as their cover.
  virtual base::Result<std::vector<models::Picture>> GetForPublished(const base::Context& ctx) const = 0;
};

}  // namespace interfaces
