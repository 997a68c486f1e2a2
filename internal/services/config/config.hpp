#pragma once
// The settings the HTTP server is created with: the view engine over the
// page templates with the site's template functions, the error handler, the
// application name, and the start-up banner off.

#include <memory>

#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace config {

// Relative to the working directory (cmd/app).
inline constexpr std::string_view kTemplateDir = "./../../internal/templates";
inline constexpr std::string_view kTemplateExtension = ".html";

http::ServerSettings Init(const interfaces::IApp& app);

// The view engine with the functions now, noescape, gridsep, version and ga
// registered (and embed, which outside a layout fails with
// "layout called unexpectedly."). Loads nothing yet.
std::shared_ptr<http::ViewEngine> initEngine(const env::Settings& env, std::string_view directory = kTemplateDir);

// Answers every failed request with the Russian error page, mailing the
// failure to the admin first unless it is a 404.
http::ErrorHandler initErrorHandler(const interfaces::IApp& app);

}  // namespace config
