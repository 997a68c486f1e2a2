#!/usr/bin/env bash
# Static-file throughput: our server against nginx serving the same 10 KB
# file from the same folder, both driven by wrk with the same settings.
# Prints requests/s and p99 latency of each and the ratio ours/nginx.
#
# Environment: BUILD_DIR (default build-bench beside this script's repo),
# DURATION (default 10s), THREADS (wrk threads, default 4), CONNECTIONS (64).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
DURATION="${DURATION:-10s}"
THREADS="${THREADS:-4}"
CONNECTIONS="${CONNECTIONS:-64}"
OUR_PORT="${OUR_PORT:-18080}"
NGINX_PORT="${NGINX_PORT:-18081}"
NGINX="${NGINX:-/usr/sbin/nginx}"

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target http_static_bench -j"$(nproc)" >/dev/null

WORK="$(mktemp -d /tmp/velbrook-static-bench.XXXXXX)"
chmod 755 "$WORK"
OUR_PID=""
NGINX_PID=""
cleanup() {
  [[ -n "$OUR_PID" ]] && kill "$OUR_PID" 2>/dev/null || true
  [[ -n "$NGINX_PID" ]] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/web" "$WORK/nginx/logs"
chmod 755 "$WORK/web"
head -c 7680 /dev/urandom | base64 -w 76 | head -c 10240 > "$WORK/web/file.css"
chmod 644 "$WORK/web/file.css"

cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes $(nproc);
daemon off;
master_process on;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 100000000;
  open_file_cache max=1000 inactive=20s;
  default_type application/octet-stream;
  types { text/css css; }
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $WORK/web;
  }
}
CONF

"$BUILD_DIR/lib/http/http_static_bench" "$WORK/web" "$OUR_PORT" &
OUR_PID=$!
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX_PID=$!

wait_for() {
  for _ in $(seq 1 50); do
    if curl -sf -o /dev/null "http://127.0.0.1:$1/file.css"; then return 0; fi
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}
wait_for "$OUR_PORT"
wait_for "$NGINX_PORT"

# wrk reports latency with units (us, ms, s); turn it into milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /s$/) n *= 1000
    printf "%.3f", n }'
}

run() {
  local name="$1" port="$2" target="$3" out
  # A short warm-up fills the open-file caches of both servers.
  timeout 30 wrk -t"$THREADS" -c"$CONNECTIONS" -d2s "http://127.0.0.1:$port$target" >/dev/null
  out="$(timeout 60 wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency "http://127.0.0.1:$port$target")"
  local rps p99
  rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
  p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
  printf '%-14s %12s req/s   p99 %8s ms\n' "$name" "$rps" "$p99"
  LAST_RPS="$rps"
}

echo "wrk: $THREADS threads, $CONNECTIONS connections, $DURATION, keep-alive"
run "ours file" "$OUR_PORT" /file.css
OURS="$LAST_RPS"
run "nginx file" "$NGINX_PORT" /file.css
THEIRS="$LAST_RPS"
awk -v a="$OURS" -v b="$THEIRS" 'BEGIN { printf "ratio ours/nginx (10 KB file): %.2f (goal >= 0.80)\n", a / b }'
# A handler with a cached page's cost (map lookup and a ~20 us render of a
# ~20 KB page), run like every user handler: what it leaves of the file figures.
run "ours handler" "$OUR_PORT" /page
HANDLER="$LAST_RPS"
awk -v a="$HANDLER" -v b="$THEIRS" 'BEGIN { printf "ratio ours handler/nginx file: %.2f (goal >= 0.70)\n", a / b }'
