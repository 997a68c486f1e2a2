#pragma once
#include "base/error.hpp"
#include "http/http_error.hpp"
#include "mysql/error.hpp"

namespace admin {

// A row that is not there is the page that is not there (the 404 page, no
// failure mail); any other error stays as it is.
inline base::Error NotFoundOr(const base::Error& error) { return error == mysql::kNoRows ? http::kNotFound : error; }

}  // namespace admin
