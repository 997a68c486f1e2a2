# shellcheck shell=bash
# A private MariaDB server living entirely under one directory: its own data
# directory, socket, pid file and log, listening on 127.0.0.1 only. Meant for
# tests and local development; nothing here touches the system's own server.
#
# Source this file, then:
#   mariadb_start <dir> <port>                       start (no-op when running)
#   mariadb_stop <dir>                               stop (no-op when stopped)
#   mariadb_running <dir>                            status 0 when it answers
#   mariadb_sql <dir> <sql> [database]               run SQL as root over the socket
#   mariadb_create_db <dir> <db> <user> <password>   database + user with all rights on it
#   mariadb_load <dir> <db> <file.sql>               run a SQL file against <db>
#
# Layout under <dir>: data/ (datadir), mysqld.sock, mysqld.pid, mysqld.log, port.

# How long to wait for the server to come up or go down: 60 s in 0.25 s steps.
_MARIADB_WAIT_STEPS=240

_mariadb_abs() {
  mkdir -p "$1" && (cd "$1" && pwd)
}

_mariadb_client() {
  local dir=$1
  shift
  mariadb --no-defaults --protocol=socket --socket="$dir/mysqld.sock" --user=root "$@"
}

mariadb_running() {
  local dir
  dir=$(_mariadb_abs "$1") || return 1
  [[ -S $dir/mysqld.sock ]] || return 1
  _mariadb_client "$dir" --connect-timeout=2 -e 'SELECT 1' >/dev/null 2>&1
}

# Whether a process runs. One that has exited but was not yet reaped by its
# parent (a zombie) does not count.
_mariadb_alive() {
  local state
  kill -0 "$1" 2>/dev/null || return 1
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ $state != Z && $state != X ]]
}

_mariadb_pid() {
  local dir=$1
  [[ -f $dir/mysqld.pid ]] || return 1
  local pid
  pid=$(cat "$dir/mysqld.pid" 2>/dev/null) || return 1
  [[ -n $pid ]] && _mariadb_alive "$pid" && echo "$pid"
}

mariadb_start() {
  if [[ $# -ne 2 ]]; then
    echo "usage: mariadb_start <dir> <port>" >&2
    return 2
  fi
  local dir port=$2
  dir=$(_mariadb_abs "$1") || return 1
  if mariadb_running "$dir"; then
    return 0
  fi
  if [[ ! -d $dir/data/mysql ]]; then
    rm -rf "$dir/data"
    # A temporary directory of its own: the bootstrap's temporary tables in
    # the shared /tmp were seen to vanish while other servers started.
    mkdir -p "$dir/tmp"
    if ! mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user=root \
      --auth-root-authentication-method=socket --skip-test-db \
      >"$dir/install.log" 2>&1; then
      echo "mariadb_start: mariadb-install-db failed, see $dir/install.log" >&2
      return 1
    fi
  fi
  # A server that died leaves its socket and pid file behind.
  if ! _mariadb_pid "$dir" >/dev/null; then
    rm -f "$dir/mysqld.sock" "$dir/mysqld.sock.lock" "$dir/mysqld.pid"
  fi
  echo "$port" >"$dir/port"
  # Started from a subshell that exits at once, so the server is nobody's
  # child here: whatever this shell becomes next (the run command execs the
  # web server) neither receives its signals nor has to reap it.
  (setsid mariadbd --no-defaults --user=root \
    --datadir="$dir/data" \
    --socket="$dir/mysqld.sock" \
    --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/mysqld.log" \
    --port="$port" --bind-address=127.0.0.1 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --skip-log-bin --innodb-buffer-pool-size=64M \
    </dev/null >/dev/null 2>&1 &)
  local i
  for ((i = 0; i < _MARIADB_WAIT_STEPS; i++)); do
    if mariadb_running "$dir"; then
      return 0
    fi
    sleep 0.25
  done
  echo "mariadb_start: server under $dir did not answer, see $dir/mysqld.log" >&2
  return 1
}

mariadb_stop() {
  if [[ $# -ne 1 ]]; then
    echo "usage: mariadb_stop <dir>" >&2
    return 2
  fi
  local dir pid
  dir=$(_mariadb_abs "$1") || return 1
  pid=$(_mariadb_pid "$dir") || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  local i
  for ((i = 0; i < _MARIADB_WAIT_STEPS; i++)); do
    if ! _mariadb_alive "$pid"; then
      return 0
    fi
    sleep 0.25
  done
  echo "mariadb_stop: server $pid under $dir did not stop" >&2
  return 1
}

mariadb_sql() {
  if [[ $# -lt 2 ]]; then
    echo "usage: mariadb_sql <dir> <sql> [database]" >&2
    return 2
  fi
  local dir
  dir=$(_mariadb_abs "$1") || return 1
  _mariadb_client "$dir" --batch --skip-column-names --default-character-set=utf8mb4 \
    ${3:+--database="$3"} -e "$2"
}

# Quotes a value for use inside a single-quoted SQL string literal.
_mariadb_quote() {
  local s=${1//\\/\\\\}
  printf '%s' "${s//\'/\'\'}"
}

mariadb_create_db() {
  if [[ $# -ne 4 ]]; then
    echo "usage: mariadb_create_db <dir> <db> <user> <password>" >&2
    return 2
  fi
  local dir=$1 db=$2 user password
  user=$(_mariadb_quote "$3")
  password=$(_mariadb_quote "$4")
  local host sql="CREATE DATABASE IF NOT EXISTS \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"
  for host in 127.0.0.1 localhost; do
    sql+="CREATE USER IF NOT EXISTS '$user'@'$host' IDENTIFIED BY '$password';"
    sql+="ALTER USER '$user'@'$host' IDENTIFIED BY '$password';"
    sql+="GRANT ALL PRIVILEGES ON \`$db\`.* TO '$user'@'$host';"
  done
  mariadb_sql "$dir" "$sql"
}

mariadb_load() {
  if [[ $# -ne 3 ]]; then
    echo "usage: mariadb_load <dir> <db> <file.sql>" >&2
    return 2
  fi
  local dir
  dir=$(_mariadb_abs "$1") || return 1
  _mariadb_client "$dir" --default-character-set=utf8mb4 --database="$2" <"$3"
}
