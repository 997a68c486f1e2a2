/*
 * Starts libvips and sets its process-wide switches, returning a Runtime only once startup has
 * succeeded; makeVariants asks for one as its first argument.
 */
#include "image/runtime.hpp"

#include <vips/vips.h>

#include <string>

namespace image {
namespace {

void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

base::Result<Runtime> Runtime::start(const char* programName, int threadsPerPicture) {
  if (VIPS_INIT(programName) != 0) {
    // Copied out before the shared error buffer is cleared below.
    std::string message = std::string("image: libvips did not start: ") + vips_error_buffer();
    vips_error_clear();
    return base::fail(std::move(message));
  }
  vips_cache_set_max(0);
  vips_block_untrusted_set(TRUE);
  vips_concurrency_set(threadsPerPicture);
  g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), dropMessage,
                    nullptr);
  return Runtime();
}

}  // namespace image
