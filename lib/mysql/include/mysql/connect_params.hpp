#pragma once
// Where and as whom a connection logs in, and how long each step may take.
// The login values are taken as given: no trimming, no escaping, no
// validation beyond what connecting needs.

#include <chrono>
#include <string>

namespace mysql {

// One server of a database, as ConnectParams names it.
struct Endpoint {
  std::string host;
  std::string port;

  bool operator==(const Endpoint&) const = default;
};

// Whether a connection is encrypted: not at all; encrypted whatever
// certificate the server shows; or encrypted with the server's certificate
// checked against the CA and the host name connected to. Beyond `off` a
// server that offers no TLS is refused.
enum class Tls { off, required, verify };

struct ConnectParams {
  std::string user;
  std::string password;  // never copied into an error text
  std::string host;      // name or address, always reached over TCP
  std::string port;      // decimal text; anything else (even empty) fails the connect
  std::string database;  // empty: no default database
  Tls tls = Tls::off;
  std::string tlsCa;  // the CA's certificate (PEM file) for Tls::verify (unused otherwise); empty: the system's

  // Time limits, in whole seconds (the client counts no finer); zero means
  // none, and then the system's TCP limits apply. A server that accepts and
  // never answers is the case they exist for: without them the caller waits
  // for ever.
  //
  // From the first connection attempt to the server's greeting.
  std::chrono::seconds connectTimeout{5};
  // For each read of a reply, so a statement may run this long between two
  // packets of its answer.
  std::chrono::seconds readTimeout{30};
  // For each write of a request.
  std::chrono::seconds writeTimeout{30};
};

}  // namespace mysql
