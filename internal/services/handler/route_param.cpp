#include "services/handler/route_param.hpp"

#include <boost/url/pct_string_view.hpp>

namespace handler {

std::optional<std::string> PercentDecoded(std::string_view raw) {
  if (raw.find('%') == std::string_view::npos) return std::nullopt;
  auto escaped = boost::urls::make_pct_string_view(raw);
  if (!escaped) return std::nullopt;
  std::string decoded = escaped->decode();
  if (decoded == raw) return std::nullopt;
  return decoded;
}

}  // namespace handler
