// velbrook: the blog's web server. Runs from cmd/app; every relative path
// (settings, templates, static files, migrations) is resolved against that
// directory.
//
//   velbrook           applies pending migrations (and strips old uploads), then serves
//   velbrook migrate   applies pending migrations (and strips old uploads) and exits
//   velbrook export F  applies pending migrations, writes the whole blog into
//                      the archive F (.tar.gz) and exits

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/app.hpp"
#include "base/log.hpp"

namespace {

// The commands besides serving.
int command(int argc, char** argv) {
  const std::string_view name = argv[1];
  base::Status done;
  if (argc == 2 && name == "migrate") {
    done = app::Migrate();
  } else if (argc == 3 && name == "export") {
    done = app::Export(argv[2]);
  } else {
    std::cerr << "usage: velbrook [migrate | export FILE.tar.gz]\n";
    return 2;
  }
  if (!done) {
    base::logLine(done.error().message);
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
