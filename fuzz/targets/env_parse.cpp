// The settings file reader: any bytes must give settings, the long-line
// error or a refused value, and every text found must be a stretch of the input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/env/env.hpp"

namespace {

bool HasLongLine(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    if (end > env::kMaxLineBytes) return true;
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return false;
}

void ExpectPartOf(std::string_view text, const std::string& value) {
  if (text.find(value) == std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = env::Parse(text);
  if (!parsed) {
    // A BOM in front of a long first line still leaves it too long; any other
    // refusal names a declared key whose value it does not take.
    if (!HasLongLine(text) && parsed.error().message.find('=') == std::string::npos) std::abort();
    return 0;
  }
  const env::Settings& settings = parsed->settings;
  for (const std::string* value :
       {&settings.AdminEmail, &settings.AdminPassword, &settings.AdminUser, &settings.DBHost, &settings.DBName,
        &settings.DBPassword, &settings.DBUser, &settings.SMTPHost, &settings.SMTPPassword, &settings.SMTPPort,
        &settings.SMTPUser, &settings.StaticVersion, &settings.SiteDomain}) {
    ExpectPartOf(text, *value);
  }
  if (settings.GAEnabled && text.find("GA_ENABLED=true") == std::string_view::npos) std::abort();
  return 0;
}
