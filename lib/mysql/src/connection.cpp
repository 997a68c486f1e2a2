#include "mysql/connection.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <poll.h>

#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "base/blocking_wait.hpp"
#include "mysql/error.hpp"

namespace mysql {
namespace {

// The client library must be initialised once before threads use it; doing it
// lazily here keeps that detail away from every program that links us.
void initClientLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

base::Error handleError(MYSQL* handle) {
  const int code = static_cast<int>(mysql_errno(handle));
  return numberedError(code,
                       "Error " + std::to_string(code) + " (" + mysql_sqlstate(handle) + "): " + mysql_error(handle));
}

base::Result<unsigned> parsePort(const ConnectParams& params) {
  unsigned port = 0;
  const std::string& text = params.port;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) {
    return base::fail("dial tcp " + params.host + ":" + params.port + ": invalid port");
  }
  return port;
}

// Set by wait_for_socket when it refused a socket connected to itself, read
// and cleared by the connect on the same thread.
thread_local bool refusedSelfConnection = false;

// Every wait of the client for its socket comes here instead of the client's
// own poll. A socket whose local address is the address it connected to
// talks to itself (see is_self_connected): refusing it at the first wait ends
// the connect at once instead of after the time limit, and frees the port
// for the server it was meant to reach.
int waitForSocket(my_socket socket, my_bool isRead, int timeoutMs) {
  if (isSelfConnected(static_cast<int>(socket))) {
    refusedSelfConnection = true;
    errno = ECONNREFUSED;
    return -1;
  }
  pollfd probe{static_cast<int>(socket), static_cast<short>(isRead ? POLLIN : POLLOUT), 0};
  int ready;
  do {
    ready = ::poll(&probe, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

// Zero leaves the client's default: no limit of its own.
bool setTimeLimit(MYSQL* handle, mysql_option option, std::chrono::seconds limit) {
  if (limit.count() <= 0) return true;
  const unsigned seconds = static_cast<unsigned>(limit.count());
  return mysql_optionsv(handle, option, &seconds) == 0;
}

// TLS as `params` asks for it. A CA file alone would switch TLS on, so it is
// given only when the certificate is checked.
bool setTls(MYSQL* handle, const ConnectParams& params) {
  const my_bool encrypted = params.tls != Tls::off;
  const my_bool verified = params.tls == Tls::verify;
  return mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &encrypted) == 0 &&
         mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verified) == 0 &&
         (!verified || params.tlsCa.empty() || mysql_optionsv(handle, MYSQL_OPT_SSL_CA, params.tlsCa.c_str()) == 0);
}

// Options every connection gets; anything not set here is the client's default.
base::Status setOptions(MYSQL* handle, const ConnectParams& params) {
  const unsigned protocol = MYSQL_PROTOCOL_TCP;  // "localhost" too: never the local socket
  const my_bool off = 0;
  const my_bool on = 1;
  const unsigned noLocalFiles = 0;
  bool ok = mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol) == 0 &&
            mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4") == 0 &&
            // The handshake already asks for utf8mb4_general_ci; saying it again
            // keeps it so on servers that map utf8mb4 to another default.
            mysql_optionsv(handle, MYSQL_INIT_COMMAND, "SET NAMES utf8mb4 COLLATE utf8mb4_general_ci") == 0 &&
            setTls(handle, params) && mysql_optionsv(handle, MYSQL_ENABLE_CLEARTEXT_PLUGIN, &off) == 0 &&
            mysql_optionsv(handle, MYSQL_SECURE_AUTH, &on) == 0 &&
            mysql_optionsv(handle, MYSQL_OPT_RECONNECT, &off) == 0 &&
            mysql_optionsv(handle, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles) == 0 &&
            mysql_optionsv(handle, MARIADB_OPT_IO_WAIT, reinterpret_cast<void*>(&waitForSocket)) == 0 &&
            setTimeLimit(handle, MYSQL_OPT_CONNECT_TIMEOUT, params.connectTimeout) &&
            setTimeLimit(handle, MYSQL_OPT_READ_TIMEOUT, params.readTimeout) &&
            setTimeLimit(handle, MYSQL_OPT_WRITE_TIMEOUT, params.writeTimeout);
  if (!ok) return base::fail("mysql: cannot set connection options");
  return {};
}

}  // namespace

bool isSelfConnected(int socket) {
  sockaddr_storage local{}, peer{};
  socklen_t localSize = sizeof local, peerSize = sizeof peer;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) return false;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return false;  // not connected yet
  const bool internet = local.ss_family == AF_INET || local.ss_family == AF_INET6;  // unnamed local sockets match too
  return internet && localSize == peerSize && std::memcmp(&local, &peer, localSize) == 0;
}

void Connection::Closer::operator()(st_mysql* handle) const { mysql_close(handle); }

Connection::Connection(std::unique_ptr<st_mysql, Closer> handle, Endpoint endpoint)
    : handle_(std::move(handle)), openedAt_(std::chrono::steady_clock::now()), endpoint_(std::move(endpoint)) {}

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

base::Result<Connection> Connection::open(const ConnectParams& params) {
  auto port = parsePort(params);
  if (!port) return base::fail(port.error());
  initClientLibrary();
  std::unique_ptr<st_mysql, Closer> handle(mysql_init(nullptr));
  if (!handle) return base::fail("mysql: out of memory");
  if (auto set = setOptions(handle.get(), params); !set) return base::fail(set.error());
  const char* database = params.database.empty() ? nullptr : params.database.c_str();
  refusedSelfConnection = false;
  base::announceBlockingWait();
  if (!mysql_real_connect(handle.get(), params.host.c_str(), params.user.c_str(), params.password.c_str(), database,
                          *port, nullptr, 0)) {
    if (refusedSelfConnection) {
      return base::fail(numberedError(CR_CONN_HOST_ERROR, "dial tcp " + params.host + ":" + params.port +
                                                              ": connected to itself (nothing listens there; "
                                                              "choose a port below 32768)"));
    }
    return base::fail(handleError(handle.get()));
  }
  // The client asked for TLS, but a server that offers none is still logged
  // in to in the clear (a scramble, never the password): refused here.
  if (params.tls != Tls::off && mysql_get_ssl_cipher(handle.get()) == nullptr) {
    return base::fail(numberedError(
        CR_SSL_CONNECTION_ERROR, "mysql: " + params.host + ":" + params.port + " offers no TLS, and it was asked for"));
  }
  return Connection(std::move(handle), Endpoint{params.host, params.port});
}

base::Status Connection::ping() {
  base::announceBlockingWait();
  if (mysql_ping(native()) != 0) return base::fail(lastError());
  return {};
}

base::Result<bool> Connection::inTransaction() {
  if (auto pinged = ping(); !pinged) return base::fail(pinged.error());
  unsigned int status = 0;
  if (mariadb_get_infov(native(), MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) {
    return base::fail("mysql: the server's status is not known");
  }
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

base::Status Connection::execute(std::string_view sql) {
  base::announceBlockingWait();
  if (mysql_real_query(native(), sql.data(), sql.size()) != 0) return base::fail(lastError());
  // A statement may still hand back a result set (SHOW, SELECT): drain it so
  // the connection is ready for the next one.
  int more = 0;
  do {
    if (MYSQL_RES* result = mysql_store_result(native())) mysql_free_result(result);
    more = mysql_next_result(native());
  } while (more == 0);
  if (more > 0) return base::fail(lastError());
  return {};
}

bool Connection::peerClosed() const {
  pollfd probe{static_cast<int>(mysql_get_socket(native())), POLLIN, 0};
  // Readable, hung up or failed: an idle connection has nothing else to say.
  return ::poll(&probe, 1, 0) != 0;
}

base::Error Connection::lastError() {
  base::Error error = handleError(native());
  if (retiresConnection(error.codeIn(kErrorDomain))) broken_ = true;
  return error;
}

}  // namespace mysql
