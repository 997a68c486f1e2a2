#pragma once
#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace handler {

// The main page: every published article, newest first ("index"), cached
// under "all-preview-articles".
http::Handler MainPageHandler(const interfaces::IApp& app);

}  // namespace handler
