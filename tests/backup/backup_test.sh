#!/usr/bin/env bash
# The README's backup and restore, done as written: a dump of a blog with
# its demo content and an upload, restored into a new database, and the
# restored blog's pages compared byte for byte with the original's. Needs
# the test database (VELBROOK_TEST_DB_*); exits 77 (skipped) without it.
#   backup_test.sh <build dir> <source dir>
set -euo pipefail
build="$1" source="$2"
if [[ -z "${VELBROOK_TEST_DB_PORT:-}" ]]; then
  echo "VELBROOK_TEST_DB_* not set (run scripts/test.sh)"
  exit 77
fi
work="$(mktemp -d /tmp/velbrook-backup.XXXXXX)"
original="${VELBROOK_TEST_DB_NAME}_backup_$$"
restored="${VELBROOK_TEST_DB_NAME}_restored_$$"
server=""
client=(--no-defaults --protocol=tcp -h "$VELBROOK_TEST_DB_HOST" -P "$VELBROOK_TEST_DB_PORT" -u "$VELBROOK_TEST_DB_USER")
sql() { MYSQL_PWD="$VELBROOK_TEST_DB_PASSWORD" mariadb "${client[@]}" "$@"; }
cleanup() {
  [[ -n "$server" ]] && kill -KILL "$server" 2>/dev/null || true
  sql -e "DROP DATABASE IF EXISTS \`$original\`; DROP DATABASE IF EXISTS \`$restored\`" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A site tree as the server expects it, settings pointing at database $1.
mkdir -p "$work/site/cmd/app" "$work/site/config" "$work/site/internal"
ln -s "$source/internal/templates" "$work/site/internal/templates"
ln -s "$source/web" "$work/site/web"
ln -s "$source/db" "$work/site/db"
port="$(python3 "$source/tests/integration/support/free_port.py")"
settings() {
  {
    grep -v -E '^(APP_PORT|DB_HOST|DB_PORT|DB_NAME|DB_USER|DB_PASSWORD|CACHE_CHECK_MS)=' "$source/config/.env.example"
    echo "APP_PORT=$port"
    echo "DB_HOST=$VELBROOK_TEST_DB_HOST"
    echo "DB_PORT=$VELBROOK_TEST_DB_PORT"
    echo "DB_NAME=$1"
    echo "DB_USER=$VELBROOK_TEST_DB_USER"
    echo "DB_PASSWORD=$VELBROOK_TEST_DB_PASSWORD"
    echo "CACHE_CHECK_MS=0"
  } >"$work/site/config/.env"
}

pages=(/ /article/hello-world /tag/go /search?q=go /feed.xml /rss.xml /sitemap.xml /media/0123456789abcdef0123456789abcdef.png /no-such-page)
# Serves database $1 and saves every page's status and body under $2.
snapshot() {
  settings "$1"
  mkdir -p "$2"
  (cd "$work/site/cmd/app" && exec "$build/velbrook") 2>"$2.log" &
  server=$!
  python3 - "$port" "$2" "${pages[@]}" <<'PY' || fail "serving $1: $(cat "$2.log")"
import pathlib, sys, time, urllib.request, urllib.error
port, out, pages = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
def get(path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
for _ in range(150):
    try:
        get("/robots.txt"); break
    except OSError:
        time.sleep(0.1)
for i, path in enumerate(pages):
    status, body = get(path)
    (out / f"{i}.page").write_bytes(f"{path} {status}\n".encode() + body)
PY
  kill -TERM "$server"
  wait "$server" || true
  server=""
}

# The original blog: its tables by the server's migrations, the demo
# content, and an uploaded file whose bytes are not text.
sql -e "CREATE DATABASE \`$original\` CHARACTER SET utf8mb4"
settings "$original"
(cd "$work/site/cmd/app" && "$build/velbrook" migrate) || fail "migrate"
sql "$original" <"$source/db/demo.sql"
sql "$original" -e "INSERT INTO media (name, type, bytes, created_at) VALUES ('0123456789abcdef0123456789abcdef.png', 'image/png',
  UNHEX('89504E470D0A1A0A00FF00FE0D0A1A'), UTC_TIMESTAMP())"
snapshot "$original" "$work/before"

# The README's commands.
MYSQL_PWD="$VELBROOK_TEST_DB_PASSWORD" mariadb-dump "${client[@]}" --single-transaction --routines --triggers \
  --default-character-set=utf8mb4 "$original" >"$work/backup.sql" || fail "mariadb-dump"
sql -e "CREATE DATABASE \`$restored\` CHARACTER SET utf8mb4"
sql "$restored" <"$work/backup.sql" || fail "restore"
snapshot "$restored" "$work/after"

for i in "${!pages[@]}"; do
  head -n 1 "$work/before/$i.page" | grep -q ' 200$\| 404$' || fail "$(head -n 1 "$work/before/$i.page")"
  cmp -s "$work/before/$i.page" "$work/after/$i.page" || fail "${pages[$i]} differs after the restore"
done
grep -q '^/media/0123456789abcdef0123456789abcdef.png 200$' "$work/before/7.page" || fail "the upload was not served: $(head -n 1 "$work/before/7.page")"
echo "restored blog serves ${#pages[@]} pages byte for byte as the original"
