# Sourceable helpers shared by the benchmark scripts: a private nginx, a wrk
# run that prints requests/s and p99, and resident memory of a process.
# Everything listens on 127.0.0.1 and every run is bounded in time.

# bench_nginx_start <workdir> <port> <root>: serves <root>; sets NGINX_PID.
# NGINX_WORKERS (default: one per core) and NGINX_CPUS (a taskset list) shape it.
bench_nginx_start() {
  local work="$1" port="$2" root="$3"
  mkdir -p "$work/nginx/logs"
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes ${NGINX_WORKERS:-$(nproc)};
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 100000000;
  open_file_cache max=1000 inactive=20s;
  # A client asking for gzip gets <file>.gz where one lies beside <file>.
  gzip_static on;
  gzip_vary on;
  default_type application/octet-stream;
  types { text/html html; text/css css; }
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $root;
  }
}
CONF
  if [[ -n "${NGINX_CPUS:-}" ]]; then
    taskset -c "$NGINX_CPUS" "${NGINX:-/usr/sbin/nginx}" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  else
    "${NGINX:-/usr/sbin/nginx}" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  fi
  NGINX_PID=$!
}

# bench_wait_for <url>: until it answers (5 s at most).
bench_wait_for() {
  for _ in $(seq 1 50); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "nothing answers at $1" >&2
  return 1
}

# wrk reports latency with units (us, ms, s); turn it into milliseconds.
bench_to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /s$/) n *= 1000
    printf "%.3f", n }'
}

# bench_cpu_ticks <pid...>: clock ticks (user + system) the processes have used so far.
bench_cpu_ticks() {
  local p total=0
  for p in "$@"; do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$p/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# bench_run <label> <url> [wrk options...]: a warm-up of WARMUP (2s), then
# THREADS x CONNECTIONS for DURATION; prints one line and sets LAST_RPS,
# LAST_P99 (ms) and, when CPU_PIDS names the server's processes, LAST_CPU_US:
# the server's CPU time per answer in microseconds. wrk shares the machine, so
# when it runs out of cores first, requests/s measure wrk as much as the
# server; CPU per answer does not. WRK_CPUS (a taskset list) pins wrk.
bench_run() {
  local name="$1" url="$2" out pin=() ticks_before ticks_after
  shift 2
  [[ -n "${WRK_CPUS:-}" ]] && pin=(taskset -c "$WRK_CPUS")
  timeout 30 "${pin[@]}" wrk -t"${THREADS:-4}" -c"${CONNECTIONS:-64}" -d"${WARMUP:-2s}" "$@" "$url" >/dev/null
  # shellcheck disable=SC2086  # a list of process ids
  ticks_before="$(bench_cpu_ticks ${CPU_PIDS:-})"
  out="$(timeout 120 "${pin[@]}" wrk -t"${THREADS:-4}" -c"${CONNECTIONS:-64}" -d"${DURATION:-10s}" --latency \
    "$@" "$url")"
  # shellcheck disable=SC2086
  ticks_after="$(bench_cpu_ticks ${CPU_PIDS:-})"
  LAST_RPS="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
  LAST_P99="$(bench_to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
  LAST_CPU_US="$(awk -v t=$((ticks_after - ticks_before)) -v hz="$(getconf CLK_TCK)" \
    '/ requests in / { n = $1 } END { printf "%.1f", (n > 0 ? t * 1e6 / hz / n : 0) }' <<<"$out")"
  local errors
  errors="$(awk '/Non-2xx or 3xx responses:|Socket errors:/ {print}' <<<"$out" | tr '\n' ' ')"
  printf '%-22s %12s req/s   p99 %8s ms  cpu %6s us/answer  %s\n' "$name" "$LAST_RPS" "$LAST_P99" "$LAST_CPU_US" \
    "$errors"
}

# bench_rss_kb <pid>: resident memory in KB.
bench_rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# bench_ratio <label> <a> <b> <goal>
bench_ratio() {
  awk -v l="$1" -v a="$2" -v b="$3" -v g="$4" 'BEGIN { printf "%-40s %.2f (goal >= %s)\n", l, a / b, g }'
}

# bench_site <dir> <port> <db> [more .env lines]: lays out a site tree as the
# server expects it (cmd/app, config/.env, templates, web and db linked from the
# checkout) with settings for the test MariaDB (VELBROOK_TEST_DB_*) and
# database <db>. Lines given after <db> come last in .env, so they win.
bench_site() {
  local dir="$1" port="$2" db="$3" root
  shift 3
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  mkdir -p "$dir/cmd/app" "$dir/config" "$dir/internal"
  ln -s "$root/internal/templates" "$dir/internal/templates"
  ln -s "$root/web" "$dir/web"
  ln -s "$root/db" "$dir/db"
  {
    echo "APP_PORT=$port"
    echo "DB_HOST=${VELBROOK_TEST_DB_HOST:-127.0.0.1}"
    echo "DB_PORT=${VELBROOK_TEST_DB_PORT:-}"
    echo "DB_NAME=$db"
    echo "DB_USER=${VELBROOK_TEST_DB_USER:-}"
    echo "DB_PASSWORD=${VELBROOK_TEST_DB_PASSWORD:-}"
    echo "STATIC_VERSION=bench"
    printf '%s\n' "$@"
  } > "$dir/config/.env"
}

# bench_tables <binary> <db> [more .env lines]: makes the tables of database
# <db> with the server's own migrations (`velbrook migrate` in a scratch site
# tree), before the demo content is loaded into it.
bench_tables() {
  local binary="$1" db="$2" scratch
  shift 2
  scratch="$(mktemp -d /tmp/velbrook-migrate.XXXXXX)"
  bench_site "$scratch" 0 "$db" "$@"
  (cd "$scratch/cmd/app" && "$binary" migrate) || { rm -rf "$scratch"; return 1; }
  rm -rf "$scratch"
}

# bench_stop_server: ends the server started in the background as SERVER_PID
# (nothing when empty), waits for the script's background jobs and empties
# SERVER_PID.
bench_stop_server() {
  [[ -n "${SERVER_PID:-}" ]] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  SERVER_PID=""
}

# bench_generated_articles <db> <count>: <count> articles in database <db> of
# the test MariaDB: a title with a word of its own ("заметка1234"), a teaser,
# and about 320 words of text drawn from a vocabulary of 24, eight per
# article, so a common word ("диск") matches one article in three and a rare
# one a single article; every 50th is a draft. Needs mariadb.sh sourced.
bench_generated_articles() {
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "
SET @w = 'сервер,база,индекс,запрос,контекст,отмена,поток,очередь,память,диск,сеть,ядро,таймер,журнал,кеш,шаблон,страница,форма,тег,статья,ошибка,тест,сборка,релиз';
INSERT INTO article (url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active)
SELECT CONCAT('a', seq), '2024-01-01 00:00:00' + INTERVAL seq MINUTE,
       CONCAT('Заметка', seq, ' про ', SUBSTRING_INDEX(SUBSTRING_INDEX(@w, ',', 1 + seq % 24), ',', -1)),
       CONCAT('Короткий тизер заметки номер ', seq), NULL,
       CONCAT('<p>', REPEAT(CONCAT_WS(' ',
         SUBSTRING_INDEX(SUBSTRING_INDEX(@w, ',', 1 + seq % 24), ',', -1),
         SUBSTRING_INDEX(SUBSTRING_INDEX(@w, ',', 1 + (seq * 7) % 24), ',', -1),
         SUBSTRING_INDEX(SUBSTRING_INDEX(@w, ',', 1 + (seq * 11) % 24), ',', -1),
         SUBSTRING_INDEX(SUBSTRING_INDEX(@w, ',', 1 + (seq * 13) % 24), ',', -1),
         'и', 'потом', 'снова', 'дальше.'), 40), '</p>'),
       NULL, NULL, seq % 50 <> 0
FROM seq_1_to_$2;" "$1"
}
