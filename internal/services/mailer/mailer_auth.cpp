/*
 * Answers a two-step login exchange: start decides whether the connection may carry the password
 * at all, then next replies to each prompt by its text, so the prompts may come in either order.
 */
#include "mailer_auth.hpp"

#include "base/unicode.hpp"
#include "base/unicode_case.hpp"

namespace mailer {
namespace {

bool IsLocalMachine(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

}  // namespace

mailerAuth::mailerAuth(std::string username, std::string password)
    : username(std::move(username)), password(std::move(password)) {}

base::Result<smtp::AuthStart> mailerAuth::start(const smtp::ServerInfo& server) {
  if (!server.tls && !IsLocalMachine(server.host)) {
    return base::fail("mailer: refusing to send the SMTP password unencrypted to " + server.host);
  }
  return smtp::AuthStart{"LOGIN", ""};
}

base::Result<std::optional<std::string>> mailerAuth::next(std::string_view fromServer, bool more) {
  std::string_view challenge = base::trimSpace(fromServer);
  if (challenge.ends_with(':')) challenge.remove_suffix(1);
  const std::string asked = base::lowerText(challenge);
  // Checked before the text is matched, so a closing message from the server is not taken for an
  // unknown challenge.
  if (!more) return std::nullopt;
  if (asked == "username") return std::optional<std::string>(username);
  if (asked == "password") return std::optional<std::string>(password);
  return base::fail("unexpected server challenge: " + asked);
}

}  // namespace mailer
