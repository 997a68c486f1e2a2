#!/usr/bin/env bash
# A phone photo uploaded as an article's cover (4000 x 3000 JPEG, a few MB):
# the time from the request's start to the redirect, which includes starting
# the picture worker, decoding and encoding every copy and storing them, and
# the server's resident memory (VmRSS, and RssFile: mapped library pages)
# right after start and after the uploads.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh, port
# VELBROOK_TEST_DB_LISTEN_PORT) in a database of its own. Environment:
# BUILD_DIR (build-bench), OUR_PORT (18095), ROUNDS (7 uploads).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-33061}"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
port="${OUR_PORT:-18095}"
rounds="${ROUNDS:-7}"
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
cleanup() {
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true
}
trap cleanup EXIT
mkdir -p "$work/photos"
"$BUILD_DIR/bench/covers/make_photos" "$work/photos" 1
photo="$work/photos/photo-1.jpg"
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
