#pragma once
// Where and as whom a connection logs in. The values are taken as given: no
// trimming, no escaping, no validation beyond what connecting needs.

#include <string>

namespace mysql {

struct ConnectParams {
  std::string user;
  std::string password;  // never copied into an error text
  std::string host;      // name or address, always reached over TCP
  std::string port;      // decimal text; anything else (even empty) fails the connect
  std::string database;  // empty: no default database
};

}  // namespace mysql
