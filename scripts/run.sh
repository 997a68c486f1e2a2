#!/usr/bin/env bash
# Installs what is missing, builds, starts a private MariaDB under var/db with
# the demo content, writes config/.env when absent, and serves the site.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
source "$root/scripts/build.sh"
source "$root/scripts/mariadb.sh"

velbrook_install "${VELBROOK_PACKAGES[@]}"
# Serving needs the server and its picture worker; the tests and benchmarks
# are built by the test command.
VELBROOK_BUILD_TARGETS="velbrook velbrook-image" velbrook_build "$root"

envfile="$root/config/.env"
if [ ! -f "$envfile" ]; then
  secret() { openssl rand -base64 24 | tr -d '/+=' | cut -c1-20; }
  sed -e "s/^DB_PASSWORD=.*/DB_PASSWORD=$(secret)/" \
      -e "s/^ADMIN_PASSWORD=.*/ADMIN_PASSWORD=$(secret)/" \
      "$root/config/.env.example" > "$envfile"
  chmod 600 "$envfile"
  echo "wrote $envfile (admin password inside)"
fi
# A value as the server reads it: the last line naming the key, without the
# white space (or CR of a CRLF file) at its end.
setting() { grep -E "^$1=" "$envfile" | tail -n 1 | cut -d= -f2- | tr -d '\r' | sed 's/[[:space:]]*$//'; }

dbdir="$root/var/db"
mariadb_start "$dbdir" "$(setting DB_PORT)"
mariadb_create_db "$dbdir" "$(setting DB_NAME)" "$(setting DB_USER)" "$(setting DB_PASSWORD)"
binary="${VELBROOK_BUILD_DIR:-$root/build}/velbrook"
cd "$root/cmd/app"
# The demo content goes into a database that had no tables yet (a first
# start, a reset data directory, a new DB_NAME), unless VELBROOK_DEMO=0
# asks for an empty blog; existing content is kept. Either way the tables
# are brought up to date first, by the server's own migrations.
fresh=0
[ -z "$(mariadb_sql "$dbdir" "SHOW TABLES LIKE 'article'" "$(setting DB_NAME)")" ] && fresh=1
"$binary" migrate
if [ "$fresh" = 1 ] && [ "${VELBROOK_DEMO:-1}" != 0 ]; then
  mariadb_load "$dbdir" "$(setting DB_NAME)" "$root/db/demo.sql"
  echo "loaded the demo content into $(setting DB_NAME)"
fi

port="$(setting APP_PORT)"
echo "velbrook: http://localhost:${port}/  (admin: http://localhost:${port}/admin, user $(setting ADMIN_USER))"
exec "$binary"
