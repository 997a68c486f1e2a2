#!/usr/bin/env bash
# Installs what is missing, builds, starts the peers the tests need (a
# throwaway MariaDB under var/test-db; mail servers are started by the tests
# themselves), runs every test, and stops what it started. Exits non-zero on
# any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
source "$root/scripts/build.sh"

velbrook_install "${VELBROOK_PACKAGES[@]}" "${VELBROOK_TEST_PACKAGES[@]}" "${VELBROOK_CLUSTER_PACKAGES[@]}"
velbrook_install_node
# Every build of the test command fails on a compiler warning.
export VELBROOK_WERROR=ON
velbrook_build "$root"

# Browser tests drive Debian's chromium through playwright-core from npm;
# the lint step checks the style sheets with a checker from npm.
if [ ! -d "$root/tests/browser/node_modules/playwright-core" ]; then
  (cd "$root/tests/browser" && npm install --no-audit --no-fund --silent >/dev/null)
fi
if [ ! -d "$root/scripts/lint/node_modules/vnu-jar" ]; then
  (cd "$root/scripts/lint" && npm install --no-audit --no-fund --silent >/dev/null)
fi

# The test database is stopped at the end only if this run started it, so a
# server someone else is using keeps running.
source "$root/scripts/mariadb.sh"
testdb="$root/var/test-db"
started_db=0
mariadb_running "$testdb" || started_db=1
logs="$(mktemp -d)"
trap 'rm -rf "$logs"; [ "$started_db" = 1 ] && mariadb_stop "$testdb" >/dev/null 2>&1; true' EXIT
source "$root/scripts/test-db-env.sh" "${VELBROOK_TEST_DB_LISTEN_PORT:-13307}"

status=0
# Layout, naming and bug checks (scripts/lint.sh says what each tool checks).
bash "$root/scripts/lint.sh" || status=1

# run_ctest <log name> <ctest arguments...>: output shown and kept for the summary.
run_ctest() {
  local name="$1"
  shift
  ctest "$@" --output-on-failure -j"${VELBROOK_JOBS:-$(nproc)}" --timeout 600 2>&1 | tee "$logs/$name.log"
  return "${PIPESTATUS[0]}"
}
run_ctest main --test-dir "${VELBROOK_BUILD_DIR:-$root/build}" || status=1

# The same suite once more under AddressSanitizer + UndefinedBehaviorSanitizer
# (every report is fatal), the tests that exercise concurrency under
# ThreadSanitizer, and a short pass of every fuzz target.
# VELBROOK_SANITIZERS=0 skips all three, for a quick local run.
if [ "${VELBROOK_SANITIZERS:-1}" = 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  asan="$root/build-asan"
  VELBROOK_BUILD_DIR="$asan" VELBROOK_BUILD_TYPE=Debug velbrook_build "$root" -DVELBROOK_SANITIZE=address
  run_ctest asan --test-dir "$asan" -LE "browser|cluster" || status=1

  echo "== ThreadSanitizer"
  tsan="$root/build-tsan"
  concurrent=(cache_test html_test http_test metrics_test smtp_client_test mysql_db_test)
  cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELBROOK_SANITIZE=thread \
    -DVELBROOK_WERROR="$VELBROOK_WERROR" >/dev/null
  tsan_built=0
  cmake --build "$tsan" -j"${VELBROOK_JOBS:-$(nproc)}" --target "${concurrent[@]}" >"$tsan/build.log" 2>&1 || tsan_built=1
  velbrook_show_warnings "$tsan/build.log"
  [ "$tsan_built" = 0 ] || { tail -n 60 "$tsan/build.log"; exit 1; }
  for t in "${concurrent[@]}"; do
    exe="$(find "$tsan" -name "$t" -type f -perm -u+x | head -n 1)"
    echo "-- $t"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$exe" --gtest_brief=1 || status=1
  done

  echo "== Fuzzing (10 s per target over the committed seeds)"
  bash "$root/fuzz/run.sh" 10 || status=1
fi
# One closing line over every ctest pass: "N passed, N failed".
awk '/tests passed, [0-9]+ tests failed out of/ { total += $NF; failed += $4 }
     END { printf "summary: %d passed, %d failed\n", total - failed, failed }' "$logs"/*.log
exit $status
