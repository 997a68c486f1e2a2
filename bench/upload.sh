#!/usr/bin/env bash
# A phone photo uploaded as an article's cover (4000 x 3000 JPEG, a few MB):
# the time from the request's start to the redirect, which includes starting
# the picture worker, decoding and encoding every copy and storing them, and
# the server's resident memory (VmRSS, and RssFile: mapped library pages)
# right after start and after the uploads.
#
# Then PARALLEL (60) uploads of one 7000 x 7000 PNG sent at once, each bounded
# by 120 s: the peak number of picture workers running and the peak memory of
# the server with its workers (sampled every 50 ms), and how each upload was
# answered (stored; the form back because every worker was busy; refused as
# too slow; anything else).
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh, port
# VELBROOK_TEST_DB_LISTEN_PORT) in a database of its own. Environment:
# BUILD_DIR (build-bench), OUR_PORT (18095), ROUNDS (7 uploads), PARALLEL (60).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-33061}"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
port="${OUR_PORT:-18095}"
rounds="${ROUNDS:-7}"
parallel="${PARALLEL:-60}"
admin_user=bench
admin_password=bench-password

cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook make_photos -j"${VELBROOK_JOBS:-$(nproc)}" >/dev/null

db=velbrook_test_upload
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$BUILD_DIR/velbrook" "$db"
mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$root/db/demo.sql"

work="$(mktemp -d /tmp/velbrook-upload-bench.XXXXXX)"
chmod 755 "$work"
SERVER_PID=""
SAMPLER_PID=""
cleanup() {
  [[ -n "$SAMPLER_PID" ]] && kill "$SAMPLER_PID" 2>/dev/null || true
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true
}
trap cleanup EXIT
mkdir -p "$work/photos"
"$BUILD_DIR/bench/covers/make_photos" "$work/photos" 1
"$BUILD_DIR/bench/covers/make_photos" "$work/photos" png 7000
photo="$work/photos/photo-1.jpg"
large="$work/photos/large.png"
bench_site "$work/site" "$port" "$db" "ADMIN_USER=$admin_user" "ADMIN_PASSWORD=$admin_password"

memory() {
  awk '/^(VmRSS|RssFile):/ { printf "%s %d MB  ", $1, $2 / 1024 }' "/proc/$SERVER_PID/status"
}

(cd "$work/site/cmd/app" && exec "$BUILD_DIR/velbrook") 2>"$work/server.log" &
SERVER_PID=$!
bench_wait_for "http://127.0.0.1:$port/no-such-page-warms-nothing"
echo "photo: $(stat -c %s "$photo") bytes, 4000 x 3000"
echo "right after start:  $(memory)"

times=()
for i in $(seq 1 "$rounds"); do
  read -r code seconds < <(curl -sS -o /dev/null -w '%{http_code} %{time_total}\n' -u "$admin_user:$admin_password" \
    --form-string title="Здравствуй, блог" --form-string url=hello-world --form-string text="<p>текст</p>" \
    --form-string publish_time=2024-01-15 --form-string is_active=on --form-string image= --form-string tags= \
    -F "cover=@$photo;type=image/jpeg" \
    "http://127.0.0.1:$port/admin/article/edit/1" || true)
  [[ "$code" == 302 ]] || { echo "upload $i answered $code"; tail -n 5 "$work/server.log"; exit 1; }
  times+=("$seconds")
done
printf '%s\n' "${times[@]}" | sort -n | awk -v n="$rounds" '
  { t[NR] = $1 * 1000 }
  END { printf "upload of the photo, %d rounds: median %.0f ms, min %.0f ms, max %.0f ms\n", n, t[int((n + 1) / 2)], t[1], t[n] }'
echo "after the uploads:  $(memory)"

# The server's picture workers are its children named velbrook-image.
sample() {
  local peak_workers=0 peak_kb=0 workers kb
  while :; do
    workers="$(pgrep -c -x -P "$SERVER_PID" velbrook-image || true)"
    kb="$(( $(awk '/^VmRSS:/ { print $2 }' "/proc/$SERVER_PID/status") + $(ps -o rss= --ppid "$SERVER_PID" | awk '{ s += $1 } END { print s + 0 }') ))"
    (( workers > peak_workers )) && peak_workers=$workers
    (( kb > peak_kb )) && peak_kb=$kb
    echo "$peak_workers $peak_kb" >"$work/peaks"
    sleep 0.05
  done
}

upload_large() {
  local i="$1" code
  code="$(curl -sS -o "$work/answer-$i" -w '%{http_code}' --max-time 120 -u "$admin_user:$admin_password" \
    --form-string title="Здравствуй, блог" --form-string url=hello-world --form-string text="<p>текст</p>" \
    --form-string publish_time=2024-01-15 --form-string is_active=on --form-string image= --form-string tags= \
    -F "cover=@$large;type=image/png" \
    "http://127.0.0.1:$port/admin/article/edit/1" 2>/dev/null || true)"
  if [[ "$code" == 302 ]]; then echo stored
  elif grep -q "Сейчас обрабатывается слишком много изображений" "$work/answer-$i"; then echo busy
  elif grep -q "обрабатывается слишком долго" "$work/answer-$i"; then echo slow
  else echo "other-$code"; fi >"$work/outcome-$i"
}

echo "large picture: $(stat -c %s "$large") bytes, 7000 x 7000 PNG; $parallel uploads at once"
echo "0 0" >"$work/peaks"
sample &
SAMPLER_PID=$!
started=$(date +%s.%N)
for i in $(seq 1 "$parallel"); do upload_large "$i" & done
for job in $(jobs -p); do [[ "$job" == "$SAMPLER_PID" || "$job" == "$SERVER_PID" ]] || wait "$job"; done
finished=$(date +%s.%N)
kill "$SAMPLER_PID" 2>/dev/null || true
wait "$SAMPLER_PID" 2>/dev/null || true
SAMPLER_PID=""
read -r peak_workers peak_kb <"$work/peaks"
echo "$parallel parallel uploads: peak workers $peak_workers, peak memory (server and workers) $((peak_kb / 1024)) MB, all answered in $(awk -v a="$started" -v b="$finished" 'BEGIN { printf "%.1f", b - a }') s"
echo "  answers: $(cat "$work"/outcome-* | sort | uniq -c | awk '{ printf "%s %s  ", $2, $1 }')"
echo "after the parallel uploads: $(memory)"
