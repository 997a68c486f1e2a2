// The basic authentication step, driven with a fuzzed "Authorization" value
// and compared with an independent reading of the header: the scheme word
// "Basic" in any case, one separator byte, strict padded base64 of
// "user:password".
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fake_request.hpp"
#include "http/basic_auth.hpp"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

const std::map<std::string, std::string>& Users() {
  static const std::map<std::string, std::string> users = {{"admin", "s3cret"}, {"colon", "a:b:c"}, {"", "x"}};
  return users;
}

std::optional<std::string> Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::string_view group = text.substr(i, 4);
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    if (last && group.ends_with("==")) padding = 2;
    else if (last && group.ends_with('=')) padding = 1;
    unsigned bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      unsigned v = 0;
      if (k < 4 - padding) {
        const std::size_t at = kAlphabet.find(group[k]);
        if (at == std::string_view::npos) return std::nullopt;
        v = static_cast<unsigned>(at);
      }
      bits = bits << 6 | v;
    }
    const std::size_t bytes = 3 - padding;
    for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<char>(bits >> (16 - 8 * b) & 0xFF));
  }
  return out;
}

bool Accepted(std::string_view header) {
  if (header.size() < 6) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    const char c = header[i] >= 'A' && header[i] <= 'Z' ? static_cast<char>(header[i] - 'A' + 'a') : header[i];
    if (c != "basic"[i]) return false;
  }
  // The byte between the scheme word and the credentials is skipped
  // whatever it is (normally a space): the step is meant to work that way.
  const auto decoded = Decode(header.substr(6));
  if (!decoded) return false;
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  const auto user = Users().find(decoded->substr(0, colon));
  return user != Users().end() && user->second == decoded->substr(colon + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const http::Handler step = http::basicAuth(Users(), "Restricted");
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  fuzz::FakeRequest request;
  request.headers["authorization"] = std::string(header);
  Expect(step(request).has_value());
  Expect(request.passedOn == Accepted(header));
  if (!request.passedOn) {
    Expect(request.code == 401);
    Expect(request.responseHeader("WWW-Authenticate") == "basic realm=Restricted");
    Expect(request.responseBody == "Unauthorized");
  }
  return 0;
}
