# shellcheck shell=bash
# Starts (or reuses) a throwaway MariaDB for the tests labelled "db" and
# exports where it is. Source it:  source scripts/test-db-env.sh [port]
#
# Exports VELBROOK_TEST_DB_HOST, _PORT, _USER, _PASSWORD, _NAME and _DIR. The
# password holds ":" and "@" on purpose, so every test also proves that such a
# password reaches the server unchanged. The user may create and drop
# databases whose names begin with the test database's name: each test
# process works in a database of its own, so test processes can run at once.

_velbrook_test_db_env() {
  local root port=${1:-13307}
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  # shellcheck source=scripts/mariadb.sh
  source "$root/scripts/mariadb.sh"
  local dir=$root/var/test-db
  local name=velbrook_test user=velbrook_test password='t3st:p@ss:w0rd@'
  mariadb_start "$dir" "$port" || return 1
  mariadb_create_db "$dir" "$name" "$user" "$password" || return 1
  local host
  for host in 127.0.0.1 localhost; do
    mariadb_sql "$dir" "GRANT ALL PRIVILEGES ON \`${name//_/\\_}%\`.* TO '$user'@'$host'" || return 1
  done
  export VELBROOK_TEST_DB_HOST=127.0.0.1
  export VELBROOK_TEST_DB_PORT=$port
  export VELBROOK_TEST_DB_USER=$user
  export VELBROOK_TEST_DB_PASSWORD=$password
  export VELBROOK_TEST_DB_NAME=$name
  export VELBROOK_TEST_DB_DIR=$dir
}

_velbrook_test_db_env "$@"
