#!/usr/bin/env bash
# The blog while things around it break, with what happened printed:
#   1. the database stops under load: uncached pages answer the internal-error
#      page with status 500 and a failure mail goes out for each, the process
#      lives on, and once the database is back the next requests succeed;
#   2. the mail server accepts connections and never says a word while
#      failing requests keep coming: cached pages keep their latency;
#   3. tags are added, renamed and deleted through the admin forms while 64
#      clients read the public pages: every answer is a complete 200 page and
#      the tag table ends as it began.
#
# Everything runs on 127.0.0.1: a MariaDB of this script's own under a temp
# directory on a free port (not the shared test server), the SMTP test peer,
# and the built server. Every loop is bounded in count and time, and
# everything started here is stopped on exit. Environment: BUILD_DIR
# (default build-bench), THREADS (4), CONNECTIONS (64), CHURN (400).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/mariadb.sh"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
CHURN="${CHURN:-400}"
PYTHON=/usr/bin/python3
PEER="$root/lib/smtp/tests/peers/smtp_peer.py"

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"$(nproc)" >/dev/null

work="$(mktemp -d /tmp/velbrook-faults.XXXXXX)"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  mariadb_stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { "$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
alive() { kill -0 "$1" 2>/dev/null && echo yes || echo NO; }
status_of() { curl -s -m 10 -o "${2:-/dev/null}" -w '%{http_code}' "$1" || true; }

db=velbrook db_user=velbrook db_password='f4ult:p@ss'
db_port="$(free_port)"
mariadb_start "$work/db" "$db_port"
mariadb_create_db "$work/db" "$db" "$db_user" "$db_password"
VELBROOK_TEST_DB_HOST=127.0.0.1 VELBROOK_TEST_DB_PORT="$db_port" VELBROOK_TEST_DB_USER="$db_user" \
  VELBROOK_TEST_DB_PASSWORD="$db_password" bench_tables "$BUILD_DIR/velbrook" "$db"
mariadb_load "$work/db" "$db" "$root/db/demo.sql"
sql() { mariadb_sql "$work/db" "$1" "$db"; }

# start_peer <name> [options]: an SMTP peer spooling into $work/<name>; sets PEER_PORT.
start_peer() {
  local name="$1"
  shift
  mkdir -p "$work/$name"
  "$PYTHON" "$PEER" --spool "$work/$name" "$@" > "$work/$name.port" &
  PIDS+=($!)
  for _ in $(seq 1 50); do [[ -s "$work/$name.port" ]] && break; sleep 0.1; done
  PEER_PORT="$(head -1 "$work/$name.port")"
}

# start_blog <name> <smtp port>: the server in a site tree of its own, mailing
# failures to the peer; sets BLOG_PID and BLOG (its base URL).
start_blog() {
  local name="$1" smtp_port="$2" port
  port="$(free_port)"
  local site="$work/$name"
  VELBROOK_TEST_DB_HOST=127.0.0.1 VELBROOK_TEST_DB_PORT="$db_port" VELBROOK_TEST_DB_USER="$db_user" \
    VELBROOK_TEST_DB_PASSWORD="$db_password" bench_site "$site" "$port" "$db" \
    SMTP_HOST=127.0.0.1 "SMTP_PORT=$smtp_port" SMTP_USER=robot@peer.test "SMTP_PASSWORD=s3cret pass" \
    ADMIN_EMAIL=admin@peer.test SITE_DOMAIN=faults.test ADMIN_USER=admin ADMIN_PASSWORD=s3cret:pw
  (cd "$site/cmd/app" && exec "$BUILD_DIR/velbrook" 2> "$site/stderr") &
  BLOG_PID=$!
  PIDS+=("$BLOG_PID")
  BLOG="http://127.0.0.1:$port"
  bench_wait_for "$BLOG/"
}

# wrk_line <label> <seconds> <url> [lua]: one run, one printed line.
wrk_line() {
  local label="$1" seconds="$2" url="$3" lua="${4:-}" out
  out="$(timeout $((seconds + 30)) wrk -t"${THREADS:-4}" -c"${CONNECTIONS:-64}" -d"${seconds}s" --latency \
    ${lua:+-s "$lua"} "$url")"
  printf '%-34s %10s req/s  p50 %8s  p99 %8s  %s\n' "$label" \
    "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
    "$(awk '/requests in/ {printf "%s;", $0} /Non-2xx or 3xx responses:/ {bad = $NF}
            /Socket errors:/ {sock = $0} END {printf " non-2xx %d;%s", bad, sock}' <<<"$out" | tr -s ' ')"
}

articles=()
while read -r url; do articles+=("$url"); done < <(sql "SELECT url FROM article WHERE is_active = 1 ORDER BY id")

echo "=== 1. the database stops under load"
start_peer mail
start_blog blog1 "$PEER_PORT"
blog1_pid="$BLOG_PID" blog1="$BLOG"
echo "server pid $BLOG_PID; cached main page: $(status_of "$BLOG/")"
wrk_line "main page, during the outage" 12 "$BLOG/" > "$work/wrk-outage" &
wrk_pid=$!
sleep 2
mariadb_stop "$work/db"
echo "MariaDB stopped (answers: $(mariadb_running "$work/db" && echo yes || echo no))"
declare -A outage=()
pages500=0
for slug in "${articles[@]:1:5}" ; do
  code="$(status_of "$BLOG/article/$slug" "$work/page")"
  outage[$code]=$(( ${outage[$code]:-0} + 1 ))
  grep -q 'Внутренняя ошибка' "$work/page" && pages500=$((pages500 + 1))
done
code="$(status_of "$BLOG/tag/linux" "$work/page")"
outage[$code]=$(( ${outage[$code]:-0} + 1 ))
grep -q 'Внутренняя ошибка' "$work/page" && pages500=$((pages500 + 1))
printf 'uncached pages while down: '
for c in "${!outage[@]}"; do printf '%s x%s  ' "$c" "${outage[$c]}"; done
echo "(internal-error page in $pages500 of 6)"
wait "$wrk_pid" || true
cat "$work/wrk-outage"
sleep 1
echo "failure mails spooled: $(find "$work/mail" -name '*.eml' | wc -l); first: $(head -c 400 "$(find "$work/mail" -name '*.eml' | sort | head -1)" 2>/dev/null | grep -a -o 'Код: [0-9]*' | head -1)"
echo "server alive: $(alive "$BLOG_PID"); stderr lines: $(wc -l < "$work/blog1/stderr")"
mariadb_start "$work/db" "$db_port"
printf 'same pages right after MariaDB is back:'
for slug in "${articles[@]:1:5}"; do printf ' %s' "$(status_of "$BLOG/article/$slug")"; done
echo " $(status_of "$BLOG/tag/linux") (server pid $BLOG_PID, alive: $(alive "$BLOG_PID"))"

echo "=== 2. a mail server that accepts and never answers, failures at 20/s"
start_peer silent --silent
start_blog blog2 "$PEER_PORT"
status_of "$BLOG/" >/dev/null
wrk_line "main page, baseline" 10 "$BLOG/"
cat > "$work/failures.py" <<'PY'
import asyncio, sys
port, rate, seconds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
stats = {"sent": 0, "answered": 0, "still waiting after 1 s": 0, "refused": 0}
async def one():
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
    except OSError:
        stats["refused"] += 1
        return
    writer.write(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n")
    stats["sent"] += 1
    try:
        await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 1)
        stats["answered"] += 1
    except asyncio.TimeoutError:
        stats["still waiting after 1 s"] += 1
    writer.close()
async def main():
    tasks = []
    for _ in range(rate * seconds):
        tasks.append(asyncio.create_task(one()))
        await asyncio.sleep(1 / rate)
    await asyncio.wait(tasks, timeout=5)
    print("failing requests:", stats, flush=True)
asyncio.run(main())
PY
"$PYTHON" "$work/failures.py" "${BLOG##*:}" 20 20 > "$work/failures.out" &
gen_pid=$!
PIDS+=("$gen_pid")
sleep 4
wrk_line "main page, mail hanging" 10 "$BLOG/"
echo "server threads while sends hang: $(awk '/^Threads:/ {print $2}' "/proc/$BLOG_PID/status")"
wait "$gen_pid" || true
cat "$work/failures.out"
echo "uncached page with the mail hanging: $(curl -s -o /dev/null -w '%{http_code} in %{time_total} s' "$BLOG/article/${articles[6]}")"
echo "server alive: $(alive "$BLOG_PID"); main page: $(status_of "$BLOG/")"

echo "=== 3. tag churn through the admin forms while 64 clients read"
BLOG_PID="$blog1_pid" BLOG="$blog1"
tags_before="$(sql "SELECT GROUP_CONCAT(CONCAT(id, ':', url, ':', tag) ORDER BY id SEPARATOR ' ') FROM tag")"
links_before="$(sql "SELECT COUNT(*) FROM article_tag")"
{
  echo 'local paths = {"/"'
  for slug in "${articles[@]}"; do printf ', "/article/%s"' "$slug"; done
  for url in $(sql "SELECT url FROM tag"); do printf ', "/tag/%s"' "$url"; done
  echo '}'
  echo 'local i = 0'
  echo 'request = function() i = i + 1; return wrk.format("GET", paths[i % #paths + 1]) end'
} > "$work/public.lua"
wrk_line "public pages, tags churning" 20 "$BLOG/" "$work/public.lua" > "$work/wrk-churn" &
wrk_pid=$!
admin() { curl -s -m 10 -u 'admin:s3cret:pw' -o /dev/null -w '%{http_code}' --data "$2" "$BLOG$1" || true; }
declare -A answers=()
samples=0 complete=0
started=$SECONDS deadline=$((SECONDS + 18))
done_count=0
for i in $(seq 1 "$CHURN"); do
  (( SECONDS < deadline )) || break
  a="$(admin /admin/tag/add "tag=Временный $i&url=churn-$i")"
  id="$(sql "SELECT id FROM tag WHERE url = 'churn-$i'")"
  e="$(admin "/admin/tag/edit/${id:-0}" "tag=Переименованный $i&url=churn-$i-renamed")"
  d="$(admin "/admin/tag/delete/${id:-0}" "")"
  answers["add $a, edit $e, delete $d"]=$(( ${answers["add $a, edit $e, delete $d"]:-0} + 1 ))
  done_count=$i
  if (( i % 5 == 0 )); then
    page="${articles[i % ${#articles[@]}]}"
    code="$(status_of "$BLOG/article/$page" "$work/sample")"
    samples=$((samples + 1))
    [[ "$code" == 200 ]] && [[ "$(tail -c 8 "$work/sample" | tr -d '\n')" == '</html>' ]] && complete=$((complete + 1))
  fi
done
wait "$wrk_pid" || true
echo "tag rounds (add, rename, delete): $done_count in $((SECONDS - started)) s"
for k in "${!answers[@]}"; do echo "  $k: ${answers[$k]}"; done
cat "$work/wrk-churn"
echo "sampled public pages: $complete of $samples were 200 and ended with </html>"
tags_after="$(sql "SELECT GROUP_CONCAT(CONCAT(id, ':', url, ':', tag) ORDER BY id SEPARATOR ' ') FROM tag")"
links_after="$(sql "SELECT COUNT(*) FROM article_tag")"
echo "tag table as it began: $([[ "$tags_before" == "$tags_after" ]] && echo yes || echo "NO: $tags_after")"
echo "left-over churn tags: $(sql "SELECT COUNT(*) FROM tag WHERE url LIKE 'churn-%'"); article_tag rows $links_before -> $links_after"
echo "server alive: $(alive "$BLOG_PID"); stderr lines: $(wc -l < "$work/blog1/stderr")"
