#pragma once
// DB_HOST as a list of servers. Without a comma it is one host, taken as
// written, at DB_PORT. With commas it lists the nodes of a replicated
// database, each "host" or "host:port" ("10.0.0.1:3306, db2:3307, db3"): an
// entry without a port takes DB_PORT, an IPv6 address with a port is written
// in brackets ("[::1]:3306"). Pure.

#include <string_view>
#include <vector>

#include "mysql/connect_params.hpp"

namespace db {

// The servers in the order written. In a list, white space round an entry is
// ignored and empty entries are skipped; a list with no entry at all gives
// one server with an empty host, which the connect then reports.
std::vector<mysql::Endpoint> ParseHosts(std::string_view dbHost, std::string_view dbPort);

}  // namespace db
