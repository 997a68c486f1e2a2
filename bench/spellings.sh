#!/usr/bin/env bash
# One long article asked for under ever new spellings of its address, as an
# anonymous client can: the letters of /article/<url> percent-encoded in
# every combination, in upper and in lower case, over CONNECTIONS (32)
# keep-alive connections for DURATION seconds (20). Printed before, every
# few seconds during and after the attack: the server's resident memory, its
# open descriptors, the kept files it holds in its temporary directory (a
# kept page of 64 KiB or more is an unnamed file there, invisible to du:
# counted through /proc/<pid>/fd), and whether /robots.txt is answered; at
# the end the attack's answers by status.
#
# Uses the throwaway test MariaDB (scripts/test-db-env.sh) with the demo
# content and one article of about 120 KB in a database of its own.
# Everything is on 127.0.0.1 and bounded in time. Environment: BUILD_DIR
# (default build-bench), BINARY (another server binary to measure, e.g. an
# older build; default the one built here), PORT (default a free one),
# DURATION (20), CONNECTIONS (32), FD_LIMIT (20000: the server's descriptor
# limit), SETTINGS (extra settings lines, separated by spaces, e.g.
# "PAGE_CACHE_ENTRIES=100"), VELBROOK_TEST_DB_LISTEN_PORT.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/lib.sh"
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-33061}"
BUILD_DIR="$(realpath -m "${BUILD_DIR:-$root/build-bench}")"
DURATION="${DURATION:-20}"
CONNECTIONS="${CONNECTIONS:-32}"
FD_LIMIT="${FD_LIMIT:-20000}"
PYTHON=/usr/bin/python3

# A build directory made before keeps its own build type.
[[ -f "$BUILD_DIR/CMakeCache.txt" ]] || cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target velbrook -j"${VELBROOK_JOBS:-$(nproc)}" >/dev/null
binary="${BINARY:-$BUILD_DIR/velbrook}"

db=velbrook_test_spellings
slug="kak-ustroen-kesh-stranic-etogo-bloga"
mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
bench_tables "$BUILD_DIR/velbrook" "$db"
mariadb_load "$VELBROOK_TEST_DB_DIR" "$db" "$root/db/demo.sql"
mariadb_sql "$VELBROOK_TEST_DB_DIR" "INSERT INTO article (url, publish_time, title, preview_text, image, text,
    meta_keywords, meta_desc, is_active) VALUES ('$slug', '2024-06-01 10:00:00', 'Как устроен кеш страниц',
    'Длинная статья', NULL, REPEAT('<p>Абзац длинной статьи о том, как сервер держит страницы в памяти.</p>', 1000),
    NULL, NULL, 1)" "$db"

work="$(mktemp -d /tmp/velbrook-spellings-bench.XXXXXX)"
SERVER_PID=""
ATTACK_PID=""
cleanup() {
  [[ -n "$ATTACK_PID" ]] && kill "$ATTACK_PID" 2>/dev/null || true
  [[ -n "$SERVER_PID" ]] && kill -KILL "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  mariadb_sql "$VELBROOK_TEST_DB_DIR" "DROP DATABASE IF EXISTS $db" 2>/dev/null || true
}
trap cleanup EXIT

free_port() { "$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port="${PORT:-$(free_port)}"
base="http://127.0.0.1:$port"

# attack.py <port> <slug> <seconds> <connections>: spelling number n
# escapes the bytes of <slug> at the bits of n that are set, in lower case
# when the bit past them is set; each request asks for the next number.
# Prints one line of answers by status at the end.
cat > "$work/attack.py" <<'PY'
import asyncio, sys, time

port, slug, seconds, connections = int(sys.argv[1]), sys.argv[2].encode(), float(sys.argv[3]), int(sys.argv[4])
stats, counter = {}, [1]
deadline = time.monotonic() + seconds

def bump(key):
    stats[key] = stats.get(key, 0) + 1

def spelling(n):
    hexdigits = "0123456789abcdef" if n >> len(slug) & 1 else "0123456789ABCDEF"
    out = []
    for i, byte in enumerate(slug):
        out.append(f"%{hexdigits[byte >> 4]}{hexdigits[byte & 15]}" if n >> i & 1 else chr(byte))
    return "".join(out)

async def client():
    reader = writer = None
    while time.monotonic() < deadline:
        try:
            if writer is None:
                reader, writer = await asyncio.open_connection("127.0.0.1", port)
            n = counter[0]
            counter[0] += 1
            writer.write(f"GET /article/{spelling(n)} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":", 1)[1])
            await asyncio.wait_for(reader.readexactly(length), 5)
            bump(head.split(b" ", 2)[1].decode())
        except Exception as e:
            bump(type(e).__name__)
            if writer is not None:
                writer.close()
            reader = writer = None
            await asyncio.sleep(0.05)

async def main():
    await asyncio.gather(*(client() for _ in range(connections)))
    print("answers", dict(sorted(stats.items())), f"spellings asked {counter[0] - 1}", flush=True)

asyncio.run(main())
PY

kept_files() {
  # The unnamed files of the temporary directory the server holds open, and their bytes.
  find "/proc/$SERVER_PID/fd" -lname "$work/tmp/*" -exec stat -L -c %s {} + 2>/dev/null |
    awk '{ n++; b += $1 } END { printf "%6d files %8.1f MB", n, b / 1048576 }'
}
figures() {
  local rss fds robots
  rss="$(bench_rss_kb "$SERVER_PID")"
  fds="$(find "/proc/$SERVER_PID/fd" -mindepth 1 -maxdepth 1 | wc -l)"
  robots="$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$base/robots.txt" || true)"
  printf '  %-10s memory %8.1f MB  descriptors %6s  kept files %s  /robots.txt %s\n' "$1" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$fds" "$(kept_files)" "${robots:-none}"
}

mkdir -p "$work/tmp"
bench_site "$work/site" "$port" "$db" ${SETTINGS:-}
(ulimit -n "$FD_LIMIT" && cd "$work/site/cmd/app" && TMPDIR="$work/tmp" exec "$binary") 2>"$work/server.err" &
SERVER_PID=$!
bench_wait_for "$base/"
size="$(curl -s "$base/article/$slug" | wc -c)"
curl -s -o /dev/null "$base/"
echo "server: $binary, descriptor limit $FD_LIMIT, port $port"
echo "attack: /article/$slug ($size B) in ever new spellings, $CONNECTIONS connections, ${DURATION} s"

figures before
"$PYTHON" "$work/attack.py" "$port" "$slug" "$DURATION" "$CONNECTIONS" >"$work/attack.out" &
ATTACK_PID=$!
began=$SECONDS
while kill -0 "$ATTACK_PID" 2>/dev/null; do
  sleep 4
  kill -0 "$ATTACK_PID" 2>/dev/null && figures "at $((SECONDS - began)) s"
done
wait "$ATTACK_PID" || true
ATTACK_PID=""
echo "  $(cat "$work/attack.out")"
sleep 2
figures after
echo "server alive: $(kill -0 "$SERVER_PID" 2>/dev/null && echo yes || echo NO)"
echo "server log lines: $(wc -l <"$work/server.err")"
