// velbrook: the blog's web server. Runs from cmd/app; every relative path
// (settings, templates, static files, migrations) is resolved against that
// directory.
//
//   velbrook           applies pending migrations (and strips old uploads), then serves
//   velbrook migrate   applies pending migrations (and strips old uploads) and exits

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/app.hpp"
#include "base/log.hpp"

namespace {

// The one command besides serving.
int command(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]) != "migrate") {
    std::cerr << "usage: velbrook [migrate]\n";
    return 2;
  }
  if (auto migrated = app::Migrate(); !migrated) {
    base::logLine(migrated.error().message);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return command(argc, argv);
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
