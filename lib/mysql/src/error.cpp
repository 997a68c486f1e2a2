#include "mysql/error.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

namespace mysql {

bool isConnectionError(int code) {
  switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_COMMANDS_OUT_OF_SYNC:
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
    case ER_NET_READ_ERROR:
    case ER_NET_READ_INTERRUPTED:
    case ER_NET_ERROR_ON_WRITE:
    case ER_NET_WRITE_INTERRUPTED:
    case ER_NET_PACKETS_OUT_OF_ORDER: return true;
    default: return false;
  }
}

bool retiresConnection(int code) { return isConnectionError(code) || code == ER_UNKNOWN_COM_ERROR; }

ErrorKind kindOf(const base::Error& error) {
  if (error.codeIn(kPoolErrorDomain) == kPoolBusy) return ErrorKind::busy;
  const int code = error.codeIn(kErrorDomain);
  switch (code) {
    case ER_DUP_ENTRY:
    case ER_DUP_ENTRY_WITH_KEY_NAME:
    case ER_DUP_KEY: return ErrorKind::duplicateKey;
    // A cluster reports a failed certification and a transaction aborted
    // for a replicated one as a deadlock too (SQLSTATE 40001).
    case ER_LOCK_DEADLOCK:
    case ER_XA_RBDEADLOCK:
    // The replication refused the commit, which then did not happen.
    case ER_ERROR_DURING_COMMIT:
    // A cluster node outside the primary component refuses every statement.
    case ER_UNKNOWN_COM_ERROR: return ErrorKind::rolledBack;
    default: return isConnectionError(code) ? ErrorKind::connection : ErrorKind::other;
  }
}

}  // namespace mysql
