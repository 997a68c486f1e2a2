#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace admin {

// GET /admin/export: the whole blog as the archive `velbrook export` writes
// (services/export/site_export.hpp), downloaded as
// velbrook-YYYY-MM-DD.tar.gz. The archive is written to an unnamed
// temporary file and sent from it, so its size is bounded by the disk, not
// by memory.
http::Handler ExportHandler(const app::Site& site);

}  // namespace admin
