# Sourceable: configures and builds into build/ (or $VELBROOK_BUILD_DIR).
velbrook_build() {
  local root="$1" dir="${VELBROOK_BUILD_DIR:-$1/build}"
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="${VELBROOK_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
