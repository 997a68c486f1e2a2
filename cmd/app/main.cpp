// velbrook: the blog's web server. Runs from cmd/app; every relative path
// (settings, templates, static files) is resolved against that directory.

#include <cstdlib>

#include "app/app.hpp"
#include "base/log.hpp"

int main() {
  auto app = app::Init();
  if (!app) {
    base::logLine(app.error().message);
    return EXIT_FAILURE;
  }
  auto served = (*app)->Run();
  if (!served) {
    base::logLine(served.error().message);
    return EXIT_FAILURE;
  }
  (*app)->Close();
  return EXIT_SUCCESS;
}
