#!/usr/bin/env bash
# The blog's own pages under load, side by side with nginx serving the very
# bytes of the main page as a file: the cached main page, a cached article
# page and a 404, 64 keep-alive connections each. Prints requests/s, p99 and
# the server's resident memory after the runs.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) with the demo
# content in a database of its own. Environment: BUILD_DIR (default
# build-bench), DURATION (10s), THREADS (4), CONNECTIONS (64).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
port="${OUR_PORT:-18090}"
nginx_port="${NGINX_PORT:-18091}"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"$(nproc)" >/dev/null

db=velbrook_test_bench
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$BUILD_DIR/velbrook" "$db"
mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$root/db/demo.sql"

work="$(mktemp -d /tmp/velbrook-pages-bench.XXXXXX)"
chmod 755 "$work"
SERVER_PID=""
NGINX_PID=""
cleanup() {
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
  [[ -n "$NGINX_PID" ]] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/files"
bench_site "$work/site" "$port" "$db"
(cd "$work/site/cmd/app" && exec "$BUILD_DIR/velbrook") &
SERVER_PID=$!
bench_wait_for "http://127.0.0.1:$port/"

curl -s "http://127.0.0.1:$port/" > "$work/files/index.html"
chmod -R a+rX "$work/files"
bench_nginx_start "$work" "$nginx_port" "$work/files"
bench_wait_for "http://127.0.0.1:$nginx_port/index.html"

echo "wrk: ${THREADS:-4} threads, ${CONNECTIONS:-64} connections, ${DURATION:-10s}, keep-alive;" \
     "main page $(stat -c %s "$work/files/index.html") bytes"
bench_run "nginx main-page file" "http://127.0.0.1:$nginx_port/index.html"
nginx_rps="$LAST_RPS"
bench_run "ours main page" "http://127.0.0.1:$port/"
main_rps="$LAST_RPS"
bench_run "ours article page" "http://127.0.0.1:$port/article/hello-world"
bench_run "ours 404" "http://127.0.0.1:$port/no/such/page"
bench_ratio "ratio main page / nginx file:" "$main_rps" "$nginx_rps" 0.7
echo "resident memory after the runs: $(( $(bench_rss_kb "$SERVER_PID") / 1024 )) MB (goal < 30 MB)"
