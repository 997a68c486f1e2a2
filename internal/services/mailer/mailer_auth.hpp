#pragma once
// The LOGIN authentication of the failure mail: answers the server's
// user-name and password challenges. One object per send.

#include <string>

#include "smtp/auth.hpp"

namespace mailer {

class mailerAuth final : public smtp::IAuth {
 public:
  mailerAuth(std::string username, std::string password);

  // LOGIN with an empty initial response. Refuses an unencrypted connection to
  // any host but the local machine (localhost, 127.0.0.1, ::1), so the
  // password never crosses a network in clear. The advertised mechanisms are
  // not consulted.
  base::Result<smtp::AuthStart> start(const smtp::ServerInfo& server) override;

  // The challenge trimmed, one trailing ":" dropped, lower-cased: "username"
  // gets the login, "password" the password, anything else is an error. No
  // answer once the server expects none.
  base::Result<std::optional<std::string>> next(std::string_view fromServer, bool more) override;

 private:
  std::string username;
  std::string password;
};

}  // namespace mailer
