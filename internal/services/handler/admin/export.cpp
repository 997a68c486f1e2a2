/*
 * Builds the whole site archive in a temporary file and then answers the request with that file.
 * The descriptor passes from the tar writer to the kept body, and the handler closes it itself
 * when opening the writer or exporting fails. Response headers are set only once the archive is
 * complete, so an earlier failure returns an error with no download headers set.
 */
#include "services/handler/admin/export.hpp"

#include <unistd.h>

#include <ctime>
#include <string>

#include "base/unnamed_file.hpp"
#include "http/kept_body.hpp"
#include "services/export/site_export.hpp"
#include "services/handler/admin/owner_context.hpp"
#include "tarball/tar_writer.hpp"

namespace admin {
namespace {

std::string archiveName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[40];
  // The date is the server's local one; "velbrook-2024-01-02.tar.gz" takes 27 bytes with its
  // terminator, so 40 suffice.
  std::strftime(name, sizeof name, "velbrook-%Y-%m-%d.tar.gz", &local);
  return name;
}

}  // namespace

http::Handler ExportHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    const int file = base::openUnnamedFile();
    if (file < 0) return base::fail("export: no temporary file could be made");
    auto archive = tarball::TarWriter::toDescriptor(file);
    if (!archive) {
      ::close(file);
      return base::fail(archive.error());
    }
    const env::Settings& env = site.Settings;
    const exporting::SiteInfo about{env.SiteURL, env.SiteTitle, env.SiteDescription};
    auto counts = exporting::ExportSite(OwnerContext(ctx), {site.Articles, site.Tags, site.Media}, about, *archive);
    if (!counts) {
      ::close(file);
      return base::fail(counts.error());
    }
    auto body = http::KeptBody::fromFile(file, "application/gzip");
    if (!body) return base::fail("export: the archive could not be read back");
    ctx.setHeader("Content-Disposition", "attachment; filename=\"" + archiveName() + "\"");
    ctx.setHeader("Cache-Control", "no-store");
    ctx.sendKept(std::move(body));
    return {};
  };
}

}  // namespace admin
