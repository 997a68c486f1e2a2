#!/usr/bin/env bash
# Headless-browser checks of the built server. Expects the test database's
# VELBROOK_TEST_DB_* variables (scripts/test-db-env.sh) and VELBROOK_BINARY,
# the server to test. Screenshots land in tests/browser/artifacts/.
# Exit status 77 means the checks could not run here (CTest: skipped).
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root" || exit 1

if [[ -z "${VELBROOK_TEST_DB_PORT:-}" ]]; then
  echo "browser checks skipped: VELBROOK_TEST_DB_* not set (source scripts/test-db-env.sh)" >&2
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "browser checks skipped: node not found" >&2
  exit 77
fi
chromium=${CHROMIUM:-$(command -v chromium || true)}
if [[ -z "$chromium" || ! -x "$chromium" ]]; then
  echo "browser checks skipped: chromium not found (set CHROMIUM)" >&2
  exit 77
fi
if [[ ! -d tests/browser/node_modules/playwright-core ]]; then
  echo "browser checks skipped: run npm ci in tests/browser first" >&2
  exit 77
fi
export CHROMIUM=$chromium
export VELBROOK_BINARY=${VELBROOK_BINARY:-$root/build/velbrook}

node --test --test-concurrency=1 --test-timeout=120000 tests/browser/*.test.mjs
exit $?
