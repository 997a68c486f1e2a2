#!/usr/bin/env bash
# Builds and runs the repository benchmark against the throwaway test MariaDB.
# Usage: bench/repositories.sh [build-dir]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# shellcheck source=scripts/test-db-env.sh
source "$root/scripts/test-db-env.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target repositories_bench -j"$(nproc)" >/dev/null
exe=$(find "$build" -name repositories_bench -type f -perm -u+x | head -n 1)
"$exe"
