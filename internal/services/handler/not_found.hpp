#pragma once
#include <optional>
#include <utility>

#include "base/error.hpp"
#include "http/http_error.hpp"

namespace handler {

// The row a repository's lookup found. A row that is not there is the page
// that is not there (http::kNotFound: the 404 page, no failure mail); a
// failed lookup stays the failure it is.
template <class T>
base::Result<T> FoundOrNotFound(base::Result<std::optional<T>> found) {
  if (!found) return base::fail(found.error());
  if (!*found) return base::fail(http::kNotFound);
  return std::move(**found);
}

}  // namespace handler
