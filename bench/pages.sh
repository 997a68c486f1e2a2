#!/usr/bin/env bash
# The blog's own pages under load, side by side with nginx serving the very
# bytes of each page as a file (and, for gzip, a pre-compressed copy through
# gzip_static), every figure measured in this run:
#
#   1. the cached main page, an article, a tag page and a 404, identity and
#      gzip, ROUNDS rounds interleaved so that the machine's noise hits both
#      servers alike, at each of CONNS connections; then the main page at
#      1000 (unless CONNS holds 1000 already); with SERVER_CPUS both servers
#      run pinned to those cores (nginx with a worker per core, ours with its
#      default of a loop per core) and WRK_CPUS pins wrk;
#   2. the main page over 1, 2, 4 and 8 loop threads (each server pinned to
#      as many cores, one event loop per core);
#   3. the main page with 10, 1000 and 10000 articles at 64 and 256
#      connections: cold render time, hits, p99, resident memory during and
#      after the run;
#   4. the stampede: 64 clients on uncached pages right after an admin change,
#      with the database's SELECTs counted;
#   5. resident memory with the demo content after all runs.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh, port
# VELBROOK_TEST_DB_LISTEN_PORT) in a database of its own. Environment:
# BUILD_DIR (build-bench), OUR_PORT (18090), NGINX_PORT (18091), DURATION
# (4s), WARMUP (1s), ROUNDS (3), THREADS (8: with 4, wrk used its four cores
# to the full against either server, and the ratio measured wrk), SECTIONS
# ("1 2 3 4 5"), CONNS ("64 256"), PAGES ("main article tag 404"),
# SERVER_CPUS and WRK_CPUS (taskset lists; unpinned by default), SERVER_BIN
# (a server built elsewhere, e.g. of another revision, measured instead of
# this tree's). Beside requests/s and p99 each comparison prints the CPU
# time each server spent per answer, which the shared machine does not blur.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-33061}"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
port="${OUR_PORT:-18090}"
nginx_port="${NGINX_PORT:-18091}"
export DURATION="${DURATION:-4s}" WARMUP="${WARMUP:-1s}" THREADS="${THREADS:-8}"
rounds="${ROUNDS:-3}"
sections="${SECTIONS:-1 2 3 4 5}"
conns_list="${CONNS:-64 256}"
pages="${PAGES:-main article tag 404}"
server_cpus="${SERVER_CPUS:-}"
admin_user=bench
admin_password=bench-password

if [[ -n "${SERVER_BIN:-}" ]]; then
  server_bin="$SERVER_BIN"
else
  cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" --target velbrook -j"${VELBROOK_JOBS:-$(nproc)}" >/dev/null
  server_bin="$BUILD_DIR/velbrook"
fi

db=velbrook_test_bench
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$server_bin" "$db"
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
# One instance: the site-version check (4 SELECTs a second by default) would
# otherwise be counted among the stampede's database reads.
bench_site "$work/site" "$port" "$db" "ADMIN_USER=$admin_user" "ADMIN_PASSWORD=$admin_password" "CACHE_CHECK_MS=0"

# start_ours [cpu list] [loop threads]
start_ours() {
  local cpus="${1:-}" threads="${2:-}"
  stop_ours
  sed -i '/^LOOP_THREADS=/d' "$work/site/config/.env"
  [[ -n "$threads" ]] && echo "LOOP_THREADS=$threads" >> "$work/site/config/.env"
  if [[ -n "$cpus" ]]; then
    (cd "$work/site/cmd/app" && exec taskset -c "$cpus" "$server_bin") &
  else
    (cd "$work/site/cmd/app" && exec "$server_bin") &
  fi
  SERVER_PID=$!
  bench_wait_for "http://127.0.0.1:$port/no-such-page-warms-nothing"
}
stop_ours() {
  [[ -z "$SERVER_PID" ]] && return 0
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}
# start_nginx [cpu list] [workers]
start_nginx() {
  local cpus="${1:-}" workers="${2:-}"
  stop_nginx
  NGINX_CPUS="$cpus" NGINX_WORKERS="$workers" bench_nginx_start "$work" "$nginx_port" "$work/files"
  bench_wait_for "http://127.0.0.1:$nginx_port/"
}
stop_nginx() {
  [[ -z "$NGINX_PID" ]] && return 0
  kill "$NGINX_PID" 2>/dev/null || true
  wait "$NGINX_PID" 2>/dev/null || true
  NGINX_PID=""
}
rss_mb() { echo $(( $(bench_rss_kb "$SERVER_PID") / 1024 )); }
rss_file_mb() { awk '/^RssFile:/ { print int($2 / 1024) }' "/proc/$SERVER_PID/status"; }

# copy_page <path on our server> <file>: nginx's copy of our bytes, with a gzip -6 twin.
copy_page() {
  curl -s -o "$work/files/$2" "http://127.0.0.1:$port$1"
  gzip -6 -k -f -n "$work/files/$2"
  chmod a+r "$work/files/$2" "$work/files/$2.gz"
}

# median of the arguments
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare <label> <our path> <nginx file> <connections> <rounds> [wrk options]: interleaved rounds.
compare() {
  local label="$1" ours="$2" file="$3" conns="$4" n="$5" i
  shift 5
  local our_rps=() our_p99=() our_cpu=() our_threads=() ng_rps=() ng_p99=() ng_cpu=() sampler
  local nginx_pids
  nginx_pids="$NGINX_PID $(pgrep -P "$NGINX_PID" | tr '\n' ' ')"
  for ((i = 1; i <= n; i++)); do
    CPU_PIDS="$nginx_pids" CONNECTIONS="$conns" \
      bench_run "  nginx $label" "http://127.0.0.1:$nginx_port/$file" "$@" >/dev/null
    ng_rps+=("$LAST_RPS") ng_p99+=("$LAST_P99") ng_cpu+=("$LAST_CPU_US")
    ( while sleep 0.05; do awk '/^Threads:/ { print $2 }' "/proc/$SERVER_PID/status" 2>/dev/null; done ) \
      > "$work/threads" &
    sampler=$!
    CPU_PIDS="$SERVER_PID" CONNECTIONS="$conns" bench_run "  ours  $label" "http://127.0.0.1:$port$ours" "$@" >/dev/null
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    our_rps+=("$LAST_RPS") our_p99+=("$LAST_P99") our_cpu+=("$LAST_CPU_US")
    our_threads+=("$(sort -n "$work/threads" | tail -1)")
  done
  local ours_m nginx_m ours_p nginx_p ours_c nginx_c
  ours_m="$(median "${our_rps[@]}")" nginx_m="$(median "${ng_rps[@]}")"
  ours_p="$(median "${our_p99[@]}")" nginx_p="$(median "${ng_p99[@]}")"
  ours_c="$(median "${our_cpu[@]}")" nginx_c="$(median "${ng_cpu[@]}")"
  awk -v l="$label" -v c="$conns" -v o="$ours_m" -v g="$nginx_m" -v op="$ours_p" -v gp="$nginx_p" \
      -v oc="$ours_c" -v gc="$nginx_c" -v ourr="${our_rps[*]}" -v ngr="${ng_rps[*]}" \
      -v ourp="${our_p99[*]}" -v ngp="${ng_p99[*]}" -v ourt="${our_threads[*]}" 'BEGIN {
    printf "%-24s c=%-4s ours %9.0f req/s p99 %7.2f ms | nginx %9.0f req/s p99 %7.2f ms | %.2fx, p99 %s\n",
           l, c, o, op, g, gp, o / g, (op <= gp ? "no higher" : "HIGHER")
    printf "%-24s        CPU per answer: ours %.1f us, nginx %.1f us (%.2fx as much work per answer for nginx)\n",
           "", oc, gc, (oc > 0 ? gc / oc : 0)
    printf "%-24s        rounds ours: %s | nginx: %s\n", "", ourr, ngr
    printf "%-24s        p99 ours: %s | nginx: %s; our peak threads: %s\n", "", ourp, ngp, ourt }'
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
start_ours
curl -s -o /dev/null "http://127.0.0.1:$port/"
article="hello-world"
tag="go"

if [[ " $sections " == *" 1 "* ]]; then
  copy_page "/" index.html
  copy_page "/article/$article" article.html
  copy_page "/tag/$tag" tag.html
  copy_page "/no/such/page" 404.html
  if [[ -n "$server_cpus" ]]; then
    start_ours "$server_cpus"
    curl -s -o /dev/null "http://127.0.0.1:$port/"
    start_nginx "$server_cpus" "$(taskset -c "$server_cpus" nproc)"
  else
    start_nginx
  fi
  echo
  echo "1. cached pages against nginx serving the same bytes; wrk -t$THREADS, $DURATION per run, $rounds rounds"
  echo "   servers on cores ${server_cpus:-any} (ours with $(ls "/proc/$SERVER_PID/task" | wc -l) threads)," \
    "wrk on cores ${WRK_CPUS:-any}"
  printf '   sizes: main %s B (gzip %s B), article %s B, tag %s B, 404 %s B\n' \
    "$(stat -c %s "$work/files/index.html")" "$(stat -c %s "$work/files/index.html.gz")" \
    "$(stat -c %s "$work/files/article.html")" "$(stat -c %s "$work/files/tag.html")" \
    "$(stat -c %s "$work/files/404.html")"
  for enc in identity gzip; do
    opts=()
    [[ "$enc" == gzip ]] && opts=(-H "Accept-Encoding: gzip")
    for conns in $conns_list; do
      for page in $pages; do
        case "$page" in
          main) compare "main page $enc" "/" index.html "$conns" "$rounds" "${opts[@]}" ;;
          article) compare "article $enc" "/article/$article" article.html "$conns" "$rounds" "${opts[@]}" ;;
          tag) compare "tag $enc" "/tag/$tag" tag.html "$conns" "$rounds" "${opts[@]}" ;;
          404) compare "404 $enc" "/no/such/page" 404.html "$conns" "$rounds" "${opts[@]}" ;;
        esac
      done
    done
  done
  if [[ " $conns_list " != *" 1000 "* ]]; then
    THREADS=8 compare "main page identity" "/" index.html 1000 2
    THREADS=8 compare "main page gzip" "/" index.html 1000 2 -H "Accept-Encoding: gzip"
  fi
  echo "   our threads now $(ls "/proc/$SERVER_PID/task" | wc -l); load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if [[ -n "$server_cpus" ]]; then start_ours; fi
fi

if [[ " $sections " == *" 2 "* ]]; then
  echo
  echo "2. the main page over loop threads (both servers pinned to as many cores; wrk on cores 8-$(( $(nproc) - 1 )))"
  copy_page "/" index.html
  for n in 1 2 4 8; do
    cpus="0-$((n - 1))"
    start_ours "$cpus" "$n"
    curl -s -o /dev/null "http://127.0.0.1:$port/"
    start_nginx "$cpus" "$n"
    WRK_CPUS="8-$(( $(nproc) - 1 ))" compare "main page, $n thread(s)" "/" index.html 64 1
  done
  stop_nginx
  start_ours
fi

# set_articles <n>: the database holds n published articles (previews of demo-like length).
set_articles() {
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "
    DELETE FROM article_tag; DELETE FROM article;
    INSERT INTO article (url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active)
    SELECT CONCAT('bench-', seq), DATE_ADD('2020-01-01', INTERVAL seq MINUTE),
           CONCAT('Заметка номер ', seq, ' о программировании и базах данных'),
           CONCAT('Короткий рассказ о том, что нового появилось в заметке номер ', seq,
                  ': примеры кода, ссылки и выводы, которые пригодятся позже.'),
           '/img/articles/a01.svg', '<p>Текст заметки.</p>', 'заметки', 'заметка', 1
    FROM seq_1_to_$1;" "$db"
}

if [[ " $sections " == *" 3 "* ]]; then
  echo
  echo "3. the main page as the blog grows (nginx serves the same bytes); RSS of our server"
  for n in 10 1000 10000; do
    set_articles "$n"
    start_ours
    cold="$(curl -s -o "$work/files/index.html" -w '%{time_total}' "http://127.0.0.1:$port/")"
    gzip -6 -k -f -n "$work/files/index.html"
    chmod a+r "$work/files/index.html" "$work/files/index.html.gz"
    start_nginx
    printf '   %5s articles: page %s B, cold render and answer %.1f ms, RSS %s MB\n' \
      "$n" "$(stat -c %s "$work/files/index.html")" "$(awk -v t="$cold" 'BEGIN { print t * 1000 }')" "$(rss_mb)"
    compare "$n articles" "/" index.html 64 1
    peak=0
    ( while sleep 0.5; do kb="$(bench_rss_kb "$SERVER_PID" 2>/dev/null || echo 0)"; echo "$kb"; done ) > "$work/rss" &
    sampler=$!
    compare "$n articles" "/" index.html 256 1
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    peak="$(sort -n "$work/rss" | tail -1)"
    after=""
    for wait_s in 0 10 20 30 40 50 60; do
      [[ "$wait_s" -gt 0 ]] && sleep 10
      after="$after ${wait_s}s:$(rss_mb)MB"
      [[ "$(rss_mb)" -lt 30 ]] && break
    done
    echo "   $n articles: RSS peak during the 256-connection runs $(( peak / 1024 )) MB; after:$after"
  done
  mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$root/db/demo.sql"
  stop_nginx
  start_ours
fi

selects() { mariadb_sql "$VELBROOK_TEST_DB_DIR" "SHOW GLOBAL STATUS LIKE 'Com_select'" | awk '{ print $2 }'; }
admin_change() {
  local code
  code="$(curl -s -o /dev/null -w '%{http_code}' -u "$admin_user:$admin_password" \
    -H "Origin: http://127.0.0.1:$port" --data "tag=bench-$1&url=bench-$1" "http://127.0.0.1:$port/admin/tag/add")"
  [[ "$code" == 302 ]] || echo "   admin change answered $code" >&2
}

if [[ " $sections " == *" 4 "* ]]; then
  echo
  echo "4. the stampede: 64 clients on uncached pages right after an admin change (it flushes the cache)"
  start_ours
  curl -s -o /dev/null "http://127.0.0.1:$port/"
  before="$(selects)"; admin_change own; own=$(( $(selects) - before ))
  for page in "/" "/article/$article" "/tag/$tag"; do
    # One build of the page: a lone request after a change.
    before="$(selects)"
    admin_change "$RANDOM$RANDOM"
    curl -s -o /dev/null "http://127.0.0.1:$port$page"
    lone=$(( $(selects) - before - own ))
    before="$(selects)"
    admin_change "$RANDOM$RANDOM"
    timeout 10 wrk -t4 -c64 -d1s "http://127.0.0.1:$port$page" >/dev/null
    reads=$(( $(selects) - before - own ))
    printf '   %-22s SELECTs after the change: %s for 64 clients, %s for one lone request (goal: the same)\n' \
      "$page" "$reads" "$lone"
  done
  echo "   (the admin change itself made $own, not counted above)"
fi

if [[ " $sections " == *" 5 "* ]]; then
  echo
  start_ours
  echo "5. resident memory right after start: $(rss_mb) MB, of it mapped files $(rss_file_mb) MB"
  for page in "/" "/article/$article" "/tag/$tag" "/no/such/page"; do
    curl -s -o /dev/null "http://127.0.0.1:$port$page"
  done
  timeout 30 wrk -t4 -c64 -d3s "http://127.0.0.1:$port/" >/dev/null
  timeout 30 wrk -t4 -c64 -d3s -H "Accept-Encoding: br" "http://127.0.0.1:$port/" >/dev/null
  echo "5. resident memory with the demo content after runs: $(rss_mb) MB (goal < 30 MB), of it mapped files $(rss_file_mb) MB"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
