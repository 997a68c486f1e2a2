#!/usr/bin/env bash
# Installs what is missing, builds, starts the peers the tests need (a
# throwaway MariaDB under var/test-db; mail servers are started by the tests
# themselves), runs every test, and stops what it started. Exits non-zero on
# any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
source "$root/scripts/build.sh"

velbrook_install "${VELBROOK_PACKAGES[@]}" "${VELBROOK_TEST_PACKAGES[@]}"
velbrook_build "$root"

# Browser tests drive Debian's chromium through playwright-core from npm.
if [ ! -d "$root/tests/browser/node_modules/playwright-core" ]; then
  (cd "$root/tests/browser" && npm install --no-audit --no-fund --silent >/dev/null)
fi

source "$root/scripts/test-db-env.sh"
trap 'mariadb_stop "$VELBROOK_TEST_DB_DIR" >/dev/null 2>&1 || true' EXIT

status=0
ctest --test-dir "${VELBROOK_BUILD_DIR:-$root/build}" --output-on-failure -j"$(nproc)" --timeout 600 || status=1
exit $status
