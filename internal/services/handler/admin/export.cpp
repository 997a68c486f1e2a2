#include "services/handler/admin/export.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "http/kept_body.hpp"
#include "services/export/site_export.hpp"
#include "services/handler/admin/owner_context.hpp"
#include "tarball/tar_writer.hpp"

namespace admin {
namespace {

// An unnamed file in the temporary directory (gone with its descriptor), or
// one in memory where that directory cannot hold one; -1 when neither.
int unnamedFile() {
  const char* directory = std::getenv("TMPDIR");
  const int onDisk =
      ::open(directory != nullptr && *directory != '\0' ? directory : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (onDisk >= 0) return onDisk;
  return ::memfd_create("site-export", MFD_CLOEXEC);
}

std::string archiveName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[40];
  std::strftime(name, sizeof name, "velbrook-%Y-%m-%d.tar.gz", &local);
  return name;
}

}  // namespace

http::Handler ExportHandler(const interfaces::IApp& app) {
  return [&app](http::RequestContext& ctx) -> base::Status {
    const int file = unnamedFile();
    if (file < 0) return base::fail("export: no temporary file could be made");
    auto archive = tarball::TarWriter::toDescriptor(file);
    if (!archive) {
      ::close(file);
      return base::fail(archive.error());
    }
    const interfaces::IEnv& env = app.GetEnvService();
    const exporting::SiteInfo site{env.GetSiteURL(), env.GetSiteTitle(), env.GetSiteDescription()};
    auto counts = exporting::ExportSite(OwnerContext(ctx),
                                        {app.GetArticleRepository(), app.GetTagRepository(), app.GetMediaRepository()},
                                        site, *archive);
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
