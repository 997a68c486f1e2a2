#!/usr/bin/env bash
# The main page with twelve covers as a phone uploads them (4000 x 3000 JPEG,
# about 3 MB each): the bytes a 375 px phone (pixel ratio 2) downloads on
# opening the page and after scrolling to its end, and Lighthouse on mobile
# and desktop, once with the smaller copies an upload makes (<picture>,
# srcset, sizes) and once with the originals alone, side by side.
#
# The copies are made by the upload code (lib/image, same widths and names)
# and laid out as files under the site's web/media, where the server serves
# them as static files; the pages and the bytes are those of uploaded covers.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) and, when
# LIGHTHOUSE_DIR names a folder with lighthouse.sh and its npm install (the
# shared yardsticks), Lighthouse. The first argument is the test database's
# port, as for scripts/test-db-env.sh. Environment: BUILD_DIR (build-bench),
# OUR_PORT (18094).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh"
BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
port="${OUR_PORT:-18094}"
export CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"

mkdir -p "$BUILD_DIR"
if ! { cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$BUILD_DIR" --target velbrook make_photos make_copies -j"${VELBROOK_JOBS:-$(nproc)}"; } \
     >"$BUILD_DIR/covers-build.log" 2>&1; then
  tail -n 40 "$BUILD_DIR/covers-build.log"
  exit 1
fi
(cd "$root/tests/browser" && npm install --no-audit --no-fund --silent >/dev/null)

work="$(mktemp -d /tmp/velbrook-covers-bench.XXXXXX)"
chmod 755 "$work"
SERVER_PID=""
db=velbrook_test_covers
cleanup() {
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db" || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/photos" "$work/media"
"$BUILD_DIR/bench/covers/make_photos" "$work/photos" 12
photos=("$work"/photos/photo-{1..12}.jpg)
"$BUILD_DIR/bench/covers/make_copies" "$work/media" "${photos[@]}" > "$work/pictures.sql"
echo "twelve photos 4000x3000: $(du -cb "${photos[@]}" | tail -1 | cut -f1) bytes;" \
     "copies of one: $(stat -c %s "$work"/media/photo1-{480,960,1600}.{webp,jpg} | tr '\n' ' ')bytes"

# Every demo article published, the newest twelve with a photo as cover.
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$BUILD_DIR/velbrook" "$db"
mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$root/db/demo.sql"
mariadb_sql "$VELBROOK_TEST_DB_DIR" "UPDATE article SET is_active = 1" "$db"
i=1
for id in $(mariadb_sql "$VELBROOK_TEST_DB_DIR" "SELECT id FROM article ORDER BY publish_time DESC LIMIT 12" "$db"); do
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "UPDATE article SET image = '/media/photo$i.jpg' WHERE id = $id" "$db"
  i=$((i + 1))
done

bench_site "$work/site" "$port" "$db"
rm "$work/site/web"
mkdir "$work/site/web"
for f in "$root"/web/*; do ln -s "$f" "$work/site/web/"; done
ln -s "$work/media" "$work/site/web/media"

# measure <label>: a fresh server (an empty page cache), then the figures.
measure() {
  (cd "$work/site/cmd/app" && exec "$BUILD_DIR/velbrook") &
  SERVER_PID=$!
  bench_wait_for "http://127.0.0.1:$port/"
  node "$root/bench/covers/phone_bytes.mjs" "$1:" "http://127.0.0.1:$port/"
  if [[ -x "${LIGHTHOUSE_DIR:-}/lighthouse.sh" ]]; then
    "$LIGHTHOUSE_DIR/lighthouse.sh" "http://127.0.0.1:$port" / | sed "s/^/$1: lighthouse /"
  fi
  kill "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}

mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$work/pictures.sql"
measure copies
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DELETE FROM media_picture" "$db"
measure originals
