# Sourceable: configures and builds into build/ (or $VELBROOK_BUILD_DIR),
# printing the compiler's output only when the build fails.
velbrook_build() {
  local root="$1" dir="${VELBROOK_BUILD_DIR:-$1/build}"
  shift
  mkdir -p "$dir"
  echo "building in $dir"
  if ! { cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="${VELBROOK_BUILD_TYPE:-RelWithDebInfo}" "$@" &&
         cmake --build "$dir" -j"${VELBROOK_JOBS:-$(nproc)}"; } >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log"
    echo "build failed; full log: $dir/build.log" >&2
    return 1
  fi
}
