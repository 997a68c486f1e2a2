#pragma once
#include "http/http_date.hpp"

namespace http::detail {

using http::FormatHttpDate;
using http::ParseHttpDate;

}  // namespace http::detail
