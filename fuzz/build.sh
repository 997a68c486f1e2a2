#!/usr/bin/env bash
# Builds every fuzz target into build-fuzz/ with clang 16 and its own
# standard library (the main build uses g++). Installs the toolchain when it
# is missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
packages=(clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "fuzz: installing ${missing[*]}" >&2
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
    $sudo apt-get update >/dev/null
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  }
fi

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# VELBROOK_WERROR=ON (the test command's) makes every warning an error.
cmake "$build" -DVELBROOK_WERROR="${VELBROOK_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-$(nproc)}"
