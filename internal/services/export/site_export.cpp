/*
 * Streams a blog into a tar writer in a fixed order: skeleton files, articles with their tags,
 * media, then the closing of the archive. Both walks page by a cursor, the last ID or name
 * written, and add to one counts object that is returned at the end. The first failed read,
 * conversion or write ends the export with that error, before close is reached.
 */
#include "services/export/site_export.hpp"

#include <ctime>
#include <optional>

namespace exporting {
namespace {

constexpr std::int64_t kArticleBatch = 100;
constexpr std::int64_t kMediaBatch = 100;

base::Status exportArticles(const base::Context& ctx, const ExportSources& from, tarball::TarWriter& into,
                            std::time_t now, ExportCounts& counts) {
  std::int64_t after = 0;
  for (;;) {
    auto batch = from.articles.GetBatchAfterID(ctx, after, kArticleBatch);
    if (!batch) return base::fail(batch.error());
    for (const auto& article : *batch) {
      auto tags = from.tags.GetByArticleID(ctx, article.ID);
      if (!tags) return base::fail(tags.error());
      auto file = ArticleFile(article, *tags);
      if (!file) return base::fail(file.error());
      if (auto added = into.add(file->path, file->text, now); !added) return added;
      ++counts.articles;
      // The next batch starts after this ID, so the walk relies on batches arriving in ascending
      // ID order; otherwise articles would be skipped or repeated.
      after = article.ID;
    }
    // A short batch is the last: 250 articles come as 100, 100 and 50, while exactly 200 take a
    // third, empty read.
    if (batch->size() < static_cast<std::size_t>(kArticleBatch)) return {};
  }
}

base::Status exportMedia(const base::Context& ctx, const ExportSources& from, tarball::TarWriter& into,
                         ExportCounts& counts) {
  std::string after;
  for (;;) {
    auto names = from.media.GetNamesAfter(ctx, after, kMediaBatch);
    if (!names) return base::fail(names.error());
    for (const auto& name : *names) {
      auto stored = from.media.GetByName(ctx, name);
      if (!stored) return base::fail(stored.error());
      const std::optional<models::Media>& media = *stored;
      // The names were listed before this read, so a file deleted in between fails the export
      // instead of leaving a silent gap.
      if (!media) return base::fail("export: file " + name + " was removed while it was being exported");
      if (auto added = into.add(MediaPath(name), media->Bytes, media->Time); !added) return added;
      ++counts.files;
      after = name;
    }
    if (names->size() < static_cast<std::size_t>(kMediaBatch)) return {};
  }
}

}  // namespace

base::Result<ExportCounts> ExportSite(const base::Context& ctx, const ExportSources& from, const SiteInfo& site,
                                      tarball::TarWriter& into) {
  const std::time_t now = std::time(nullptr);
  for (const auto& file : SiteSkeleton(site)) {
    if (auto added = into.add(file.path, file.text, now); !added) return base::fail(added.error());
  }
  ExportCounts counts;
  if (auto done = exportArticles(ctx, from, into, now, counts); !done) return base::fail(done.error());
  if (auto done = exportMedia(ctx, from, into, counts); !done) return base::fail(done.error());
  if (auto closed = into.close(); !closed) return base::fail(closed.error());
  return counts;
}

}  // namespace exporting
