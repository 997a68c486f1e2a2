#!/usr/bin/env bash
# `cmake --install` into a throwaway prefix, then the installed server run as
# the example unit runs it: from share/velbrook/cmd/app, with the settings
# file under etc/velbrook (it refuses to start without its picture worker
# beside it). It must serve a page and a static file, make the copies of an
# uploaded cover through that worker, and stop cleanly on SIGTERM. Needs the
# test database (VELBROOK_TEST_DB_*); exits 77 (skipped) without it.
#   install_test.sh <build dir> <source dir>
set -euo pipefail
build="$1" source="$2"
if [[ -z "${VELBROOK_TEST_DB_PORT:-}" ]]; then
  echo "VELBROOK_TEST_DB_* not set (run scripts/test.sh)"
  exit 77
fi
prefix="$(mktemp -d /tmp/velbrook-install.XXXXXX)"
db="${VELBROOK_TEST_DB_NAME}_install_$$"
server=""
sql() {
  MYSQL_PWD="$VELBROOK_TEST_DB_PASSWORD" mariadb --no-defaults --protocol=tcp -h "$VELBROOK_TEST_DB_HOST" \
    -P "$VELBROOK_TEST_DB_PORT" -u "$VELBROOK_TEST_DB_USER" "$@"
}
cleanup() {
  [[ -n "$server" ]] && kill -KILL "$server" 2>/dev/null || true
  sql -e "DROP DATABASE IF EXISTS \`$db\`" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"
share="$prefix/share/velbrook"
for path in bin/velbrook bin/velbrook-image share/velbrook/cmd/app share/velbrook/internal/templates/_layout.html \
            share/velbrook/web/favicon.svg share/velbrook/db/migrations/0001-schema.sql \
            share/velbrook/velbrook.service etc/velbrook/velbrook.env.example; do
  [[ -e "$prefix/$path" ]] || fail "$path not installed"
done
[[ "$(readlink "$share/config/.env")" == "$prefix/etc/velbrook/velbrook.env" ]] ||
  fail "config/.env links to $(readlink "$share/config/.env")"
grep -q "^WorkingDirectory=$share/cmd/app\$" "$share/velbrook.service" || fail "unit's WorkingDirectory"
grep -q "^ExecStart=$prefix/bin/velbrook\$" "$share/velbrook.service" || fail "unit's ExecStart"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$share/velbrook.service" || fail "systemd-analyze verify"
fi

# An empty database: the installed server brings its tables up by its migrations.
sql -e "CREATE DATABASE \`$db\` CHARACTER SET utf8mb4"
port="$(python3 "$source/tests/integration/support/free_port.py")"
{
  grep -v -E '^(APP_PORT|DB_HOST|DB_PORT|DB_NAME|DB_USER|DB_PASSWORD)=' "$prefix/etc/velbrook/velbrook.env.example"
  echo "APP_PORT=$port"
  echo "DB_HOST=$VELBROOK_TEST_DB_HOST"
  echo "DB_PORT=$VELBROOK_TEST_DB_PORT"
  echo "DB_NAME=$db"
  echo "DB_USER=$VELBROOK_TEST_DB_USER"
  echo "DB_PASSWORD=$VELBROOK_TEST_DB_PASSWORD"
} >"$prefix/etc/velbrook/velbrook.env"

(cd "$share/cmd/app" && exec "$prefix/bin/velbrook") 2>"$prefix/stderr" &
server=$!
fetch() {
  python3 - "$port" "$1" <<'PY'
import sys, urllib.request, urllib.error
try:
    with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}{sys.argv[2]}", timeout=5) as r:
        print(r.status, len(r.read()))
except urllib.error.HTTPError as e:
    print(e.code, 0)
except Exception:
    print(0, 0)
PY
}
for _ in $(seq 1 100); do
  [[ "$(fetch /robots.txt)" == 200* ]] && break
  kill -0 "$server" 2>/dev/null || fail "the installed server exited: $(cat "$prefix/stderr")"
  sleep 0.1
done
[[ "$(fetch /robots.txt)" == 200* ]] || fail "/robots.txt: $(fetch /robots.txt)"
sql "$db" <"$source/db/demo.sql"
page="$(fetch /)"
[[ "$page" == 200* && "${page#* }" -gt 500 ]] || fail "main page: $page"
[[ "$(fetch /css/nope.css)" == 200* ]] && fail "a missing file was served"

# A cover upload: the installed server starts its installed picture worker,
# which makes one WebP and one JPEG copy of a one-pixel PNG.
upload="$(python3 - "$port" <<'PY'
import base64, sys, urllib.request, urllib.error
png = bytes.fromhex("89504E470D0A1A0A0000000D49484452000000010000000108060000001F15C489"
                    "0000000D49444154789C63F8CFC0F01F00050001FF89993D1D0000000049454E44AE426082")
fields = {"title": "Здравствуй, блог", "url": "hello-world", "text": "<p>текст</p>",
          "publish_time": "2024-01-15", "is_active": "on", "image": "", "tags": ""}
parts = [f'--b\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n{v}\r\n'.encode() for k, v in fields.items()]
parts.append(b'--b\r\nContent-Disposition: form-data; name="cover"; filename="dot.png"\r\n'
             b"Content-Type: image/png\r\n\r\n" + png + b"\r\n--b--\r\n")
request = urllib.request.Request(f"http://127.0.0.1:{sys.argv[1]}/admin/article/edit/1", data=b"".join(parts),
                                 headers={"Content-Type": "multipart/form-data; boundary=b",
                                          "Authorization": "Basic " + base64.b64encode(b"admin:change-me").decode()})
class Keep(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None
try:
    with urllib.request.build_opener(Keep).open(request, timeout=20) as r:
        print(r.status)
except urllib.error.HTTPError as e:
    print(e.code)
except Exception as e:
    print(0, e)
PY
)"
[[ "$upload" == 302 ]] || fail "cover upload: $upload: $(tail -n 3 "$prefix/stderr")"
copies="$(sql -N "$db" -e "SELECT COUNT(*) FROM media WHERE name LIKE '%-1.webp' OR name LIKE '%-1.jpg'")"
[[ "$copies" == 2 ]] || fail "cover upload made $copies copies: $(tail -n 3 "$prefix/stderr")"

kill -TERM "$server"
status=0
wait "$server" || status=$?
server=""
[[ $status -eq 0 ]] || fail "exit status $status after SIGTERM: $(cat "$prefix/stderr")"
grep -q ' stopped$' "$prefix/stderr" || fail "no stop line: $(cat "$prefix/stderr")"
echo "installed server served, made a cover's copies and stopped cleanly"
