#pragma once
// Writes the whole blog into an archive: the site's configuration and
// layouts, one file per article (drafts too, marked as drafts) and every
// uploaded file. Articles and files are read a batch at a time, so memory
// holds one batch of articles or one file, whatever the blog's size.
//
// The walk is not one snapshot: an article saved while the export runs may
// be exported as it was before or after (a consistent copy is a database
// dump; see the README's "Backups").

#include "base/context.hpp"
#include "base/error.hpp"
#include "interfaces/imedia_repository.hpp"
#include "repositories/article_repository.hpp"
#include "repositories/tag_repository.hpp"
#include "services/export/site_files.hpp"
#include "tarball/tar_writer.hpp"

namespace exporting {

struct ExportSources {
  const repositories::ArticleRepository& articles;
  const repositories::TagRepository& tags;
  const interfaces::IMediaRepository& media;
};

// What went into the archive.
struct ExportCounts {
  std::size_t articles = 0;
  std::size_t files = 0;
};

base::Result<ExportCounts> ExportSite(const base::Context& ctx, const ExportSources& from, const SiteInfo& site,
                                      tarball::TarWriter& into);

}  // namespace exporting
