// Request bodies into a described record. The first byte picks the content
// type; the rest is the body. Any body must end in success or an error value,
// and a failed parse must never leave a text member pointing outside itself.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "http/form_body.hpp"
#include "http/http_error.hpp"

namespace sample {

struct Entry {
  std::int64_t ID = 7;
  std::string Title = "prefilled";
  std::string Body;
  bool IsActive = true;
  std::int64_t Rank = 0;
  std::map<std::string, std::string> Labels;  // never filled
  double Score = 0;                           // never filled
};
BOOST_DESCRIBE_STRUCT(Entry, (), (ID, Title, Body, IsActive, Rank, Labels, Score))

}  // namespace sample

template <>
struct validate::Schema<sample::Entry> {
  static constexpr std::string_view name = "Entry";
  static constexpr std::array<validate::FieldSpec, 5> fields{{
      {"ID", "", ""},
      {"Title", "title", "required"},
      {"Body", "body_text", ""},
      {"IsActive", "is_active", ""},
      {"Rank", "rank", ""},
  }};
};

namespace {

constexpr std::array<std::string_view, 12> kContentTypes = {
    "application/x-www-form-urlencoded",
    "application/x-www-form-urlencoded; charset=utf-8",
    "multipart/form-data; boundary=XyZ",
    "multipart/form-data; boundary=\"a b\"",
    "multipart/form-data",
    "application/json",
    "application/vnd.blog+json; charset=utf-8",
    "text/xml",
    "application/xml; charset=utf-8",
    "APPLICATION/X-WWW-FORM-URLENCODED",
    "text/plain",
    "",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string contentType(kContentTypes[data[0] % kContentTypes.size()]);
  // High bit: the content type itself comes from the body's first line.
  if (data[0] & 0x80) {
    const std::size_t line = body.find('\n');
    if (line != std::string_view::npos) {
      contentType = std::string(body.substr(0, line));
      body.remove_prefix(line + 1);
    }
  }
  sample::Entry entry;
  auto decoded = http::form::decode(contentType, body, entry);
  if (!decoded && decoded.error().message.empty()) std::abort();
  // A body that cannot be read is the client's mistake; only an unknown type is 422.
  if (!decoded && http::statusOf(decoded.error()) != 400 && http::statusOf(decoded.error()) != 422) std::abort();
  if (!entry.Labels.empty() || entry.Score != 0) std::abort();
  // Touch what was filled, so a dangling or overlong text shows up.
  volatile std::size_t sum = entry.Title.size() + entry.Body.size();
  for (char c : entry.Title) sum = sum + static_cast<unsigned char>(c);
  for (char c : entry.Body) sum = sum + static_cast<unsigned char>(c);
  (void)sum;
  return 0;
}
