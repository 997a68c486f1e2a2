#!/usr/bin/env bash
# A flood of searches beside the owner and the cached pages. FLOOD_CLIENTS
# (200) clients search a common word ("диск", one article in three) over
# ARTICLES (10 000) generated articles for FLOOD seconds; meanwhile the
# admin's list, the cached main page (measured idle first, as its peer) and
# uncached articles are each measured
# by a wrk of their own (p99 and the count of every status), and /healthz is
# read every second.
#
# BINARY is the server measured (default: the velbrook built in BUILD_DIR);
# PEER_BINARY, when set, is another build measured first in the same run over
# the same database (say, the commit before a change), so the two sets of
# figures share the machine's state.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) with a database of
# its own. Environment: BUILD_DIR (build-bench), FLOOD (20), FLOOD_CLIENTS
# (200), ARTICLES (10000), OUR_PORT (18094), SERVER_CPUS and WRK_CPUS
# (taskset lists, default 7-10 and 11-14), VELBROOK_TEST_DB_LISTEN_PORT
# (33061).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-33061}"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
port="${OUR_PORT:-18094}"
articles="${ARTICLES:-10000}"
flood="${FLOOD:-20}"
clients="${FLOOD_CLIENTS:-200}"
server_cpus="${SERVER_CPUS:-7-10}"
wrk_cpus="${WRK_CPUS:-11-14}"
binary="${BINARY:-}"
if [[ -z "$binary" ]]; then
  cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" --target velbrook -j"${VELBROOK_JOBS:-4}" >/dev/null
  binary="$BUILD_DIR/velbrook"
fi

work="$(mktemp -d /tmp/velbrook-search-flood.XXXXXX)"
SERVER_PID=""
trap 'bench_stop_server; rm -rf "$work"' EXIT

db=velbrook_test_bench_search_flood
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$binary" "$db"
bench_generated_articles "$db" "$articles"

# Counts the statuses of a wrk run; with ARTICLES set, asks for a random
# generated article each time (most not yet in the page cache).
cat > "$work/statuses.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
local articles = tonumber(os.getenv("RANDOM_ARTICLES") or "0")
function init(args)
  statuses = {}
  math.randomseed(os.time() + tonumber(tostring({}):match("0x(%x+)") or "0", 16))
end
if articles > 0 then
  request = function() return wrk.format("GET", "/article/a" .. math.random(1, articles)) end
end
function response(status, headers, body) statuses[status] = (statuses[status] or 0) + 1 end
function done(summary, latency, requests)
  local all = {}
  for _, t in ipairs(threads) do
    for status, n in pairs(t:get("statuses")) do all[status] = (all[status] or 0) + n end
  end
  local keys = {}
  for status in pairs(all) do table.insert(keys, status) end
  table.sort(keys)
  local parts = {}
  for _, status in ipairs(keys) do table.insert(parts, status .. ": " .. all[status]) end
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout
  io.write(string.format("p99 %9.1f ms  %8d answers  %s%s\n", latency:percentile(99) / 1000, summary.requests,
    table.concat(parts, ", "), errors > 0 and ("  socket errors/timeouts: " .. errors) or ""))
end
LUA

# measure <label> <seconds> <threads> <connections> <url> [wrk options...]:
# one wrk run on WRK_CPUS; prints its line when done.
measure() {
  local label="$1" seconds="$2" threads="$3" connections="$4" url="$5" out
  shift 5
  out="$(RANDOM_ARTICLES="${RANDOM_ARTICLES:-0}" timeout $((seconds + 30)) taskset -c "$wrk_cpus" wrk -t"$threads" -c"$connections" -d"${seconds}s" \
    --timeout 10s -s "$work/statuses.lua" "$@" "$url" | tail -1)"
  printf '  %-30s %s\n' "$label" "$out"
}

admin_auth="Authorization: Basic $(printf '%s' 'admin:bench-pw' | base64)"

# flood <label> <binary>: the server over $db, the flood and the measures beside it.
flood() {
  local label="$1" binary="$2"
  rm -rf "$work/site"
  bench_site "$work/site" "$port" "$db" "ADMIN_USER=admin" "ADMIN_PASSWORD=bench-pw"
  (cd "$work/site/cmd/app" && exec taskset -c "$server_cpus" "$binary" >"$work/server.log" 2>&1) &
  SERVER_PID=$!
  bench_wait_for "http://127.0.0.1:$port/"
  echo "== $label ($binary)"
  curl -s -o /dev/null "http://127.0.0.1:$port/"
  local idle_admin
  idle_admin="$(curl -s -o /dev/null -w '%{http_code} in %{time_total} s' -H "$admin_auth" \
    "http://127.0.0.1:$port/admin/")"
  echo "  idle: admin list $idle_admin"
  measure "idle: cached main page" 5 2 16 "http://127.0.0.1:$port/"
  measure "search flood ($clients clients)" "$flood" 4 "$clients" \
    "http://127.0.0.1:$port/search?q=%D0%B4%D0%B8%D1%81%D0%BA" >"$work/flood.out" &
  local flood_pid=$!
  sleep 2
  local seconds=$((flood - 4))
  measure "admin list (1 client)" "$seconds" 1 1 "http://127.0.0.1:$port/admin/" -H "$admin_auth" \
    >"$work/admin.out" &
  local admin_pid=$!
  measure "cached main page (16 clients)" "$seconds" 2 16 "http://127.0.0.1:$port/" >"$work/main.out" &
  local main_pid=$!
  RANDOM_ARTICLES="$articles" measure "uncached articles (8 clients)" "$seconds" 1 8 "http://127.0.0.1:$port/" \
    >"$work/articles.out" &
  local articles_pid=$!
  : >"$work/health.out"
  for _ in $(seq 1 "$seconds"); do
    curl -s -m 5 "http://127.0.0.1:$port/healthz" | sed -n 's/^database: //p' >>"$work/health.out" || true
    sleep 1
  done
  local threads
  threads="$(awk '/^Threads:/ {print $2}' "/proc/$SERVER_PID/status" 2>/dev/null || echo "?")"
  wait "$admin_pid" "$main_pid" "$articles_pid" "$flood_pid"
  cat "$work/flood.out" "$work/admin.out" "$work/main.out" "$work/articles.out"
  echo "  server threads near the flood's end: $threads"
  echo "  /healthz during the flood: $(sort "$work/health.out" | uniq -c | awk '{printf "%s %s; ", $2, $1}')"
  bench_stop_server
}

echo "$articles generated articles; flood for ${flood}s; server on cores $server_cpus, wrk on $wrk_cpus"
[[ -n "${PEER_BINARY:-}" ]] && flood "peer" "$PEER_BINARY"
flood "measured" "$binary"
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db"
