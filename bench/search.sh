#!/usr/bin/env bash
# Searches per second: /search?q=… over the demo content and over 10 000
# generated articles, beside a cached article page of the same server as the
# peer (a page that never reaches the database). Every search reads the
# full-text index: results are never cached.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) with databases of
# its own. Environment: BUILD_DIR (default build-bench), DURATION (10s),
# THREADS (4), CONNECTIONS (64), OUR_PORT (18093), ARTICLES (10000),
# VELBROOK_TEST_DB_LISTEN_PORT (33061).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-33061}"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
port="${OUR_PORT:-18093}"
articles="${ARTICLES:-10000}"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"${VELBROOK_JOBS:-$(nproc)}" >/dev/null

work="$(mktemp -d /tmp/velbrook-search-bench.XXXXXX)"
SERVER_PID=""
trap 'bench_stop_server; rm -rf "$work"' EXIT

# fresh_db <name>: an empty database with the tables of the migrations.
fresh_db() {
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $1; CREATE DATABASE $1"
  bench_tables "$BUILD_DIR/velbrook" "$1"
}

# serve <db>: the server over database <db> on $port.
serve() {
  rm -rf "$work/site"
  bench_site "$work/site" "$port" "$1"
  (cd "$work/site/cmd/app" && exec "$BUILD_DIR/velbrook") &
  SERVER_PID=$!
  bench_wait_for "http://127.0.0.1:$port/"
}

# found <query>: the result line of one search, to show what was measured.
found() {
  curl -s "http://127.0.0.1:$port/search?q=$1" | grep -o 'class="search-summary"[^<]*' | sed 's/.*">//'
}

# measure <label> <encoded query> [connections]: one wrk run; prints the
# ratio to the peer. Searches matching thousands of articles take fewer
# connections, so that answers queue less than wrk's 2 s time-out.
measure() {
  echo "  «$(found "$2")»"
  CONNECTIONS="${3:-${CONNECTIONS:-64}}" bench_run "$1" "http://127.0.0.1:$port/search?q=$2"
  bench_ratio "  ratio to the cached article page:" "$LAST_RPS" "$peer_rps" "none, a figure"
}

echo "wrk: ${THREADS:-4} threads, ${CONNECTIONS:-64} connections, ${DURATION:-10s}, keep-alive"

demo=velbrook_test_bench_search_demo
fresh_db "$demo"
mariadb_load "$VELBROOK_TEST_DB_DIR" "$demo" "$root/db/demo.sql"
serve "$demo"
echo "== demo content ($(mariadb_sql "$VELBROOK_TEST_DB_DIR" "SELECT COUNT(*) FROM article" "$demo") articles)"
bench_run "cached article page" "http://127.0.0.1:$port/article/hello-world"
peer_rps="$LAST_RPS"
measure "search one word" "%D0%BA%D0%BE%D0%BD%D1%82%D0%B5%D0%BA%D1%81%D1%82"                # контекст
measure "search three words" "%D0%B1%D0%B0%D0%B7%D1%8B+%D0%B4%D0%B0%D0%BD%D0%BD%D1%8B%D1%85+go" # базы данных go
bench_stop_server

big=velbrook_test_bench_search_big
fresh_db "$big"
bench_generated_articles "$big" "$articles"
serve "$big"
echo "== $(mariadb_sql "$VELBROOK_TEST_DB_DIR" "SELECT COUNT(*) FROM article" "$big") generated articles (every 50th a draft)"
bench_run "cached article page" "http://127.0.0.1:$port/article/a1"
peer_rps="$LAST_RPS"
measure "search rare word" "%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B01234"       # заметка1234
measure "search common word" "%D0%B4%D0%B8%D1%81%D0%BA" 8                          # диск
measure "search two words" "%D0%B4%D0%B8%D1%81%D0%BA+%D1%82%D0%B0%D0%B9%D0%BC%D0%B5%D1%80" 8 # диск таймер
measure "search word in all" "%D0%BF%D0%BE%D1%82%D0%BE%D0%BC" 8                    # потом
bench_stop_server
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $demo; DROP DATABASE IF EXISTS $big"
