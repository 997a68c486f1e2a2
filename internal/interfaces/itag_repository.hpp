#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "models/tag.hpp"

namespace interfaces {

// Reads and writes tags. Same rules as IArticleRepository.
class ITagRepository {
 public:
  virtual ~ITagRepository() = default;
  virtual base::Result<std::vector<models::Tag>> GetAll(const base::Context& ctx) const = 0;
  virtual base::Result<std::vector<models::Tag>> GetAllUsed(const base::Context& ctx) const = 0;
  virtual base::Result<std::vector<models::Tag>> GetByArticleID(const base::Context& ctx, std::int64_t ID) const = 0;
  virtual base::Result<models::Tag> GetByID(const base::Context& ctx, std::int64_t ID) const = 0;
  virtual base::Result<models::Tag> GetByURL(const base::Context& ctx, std::string_view tag) const = 0;
  // Every tag that a published article carries, with the publication time
  // of the newest such article (the sitemap's lastmod), ordered by url.
  virtual base::Result<std::vector<models::UsedTag>> GetAllUsedLastPublished(const base::Context& ctx) const = 0;
  virtual base::Result<bool> IsUsed(const base::Context& ctx, std::int64_t ID) const = 0;
  virtual base::Status Add(const base::Context& ctx, const models::Tag& m) const = 0;
  virtual base::Status Update(const base::Context& ctx, const models::Tag& m) const = 0;
  virtual base::Status Delete(const base::Context& ctx, std::int64_t ID) const = 0;
};

}  // namespace interfaces
