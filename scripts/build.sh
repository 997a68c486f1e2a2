# Sourceable: configures and builds into build/ (or $VELBROOK_BUILD_DIR).
# The compiler's output goes to build.log: its warnings are shown after every
# build, the whole log's tail when the build fails; meanwhile a line of
# progress appears at least every ten seconds.

# velbrook_build ROOT [CMAKE_ARGS...]: builds every target, or only those
# named in VELBROOK_BUILD_TARGETS (space-separated). VELBROOK_WERROR=ON makes
# every compiler warning an error (the test command sets it).
velbrook_build() {
  local root="$1" dir="${VELBROOK_BUILD_DIR:-$1/build}"
  shift
  mkdir -p "$dir"
  local targets=() started=$SECONDS
  [ -n "${VELBROOK_BUILD_TARGETS:-}" ] && read -r -a targets <<<"$VELBROOK_BUILD_TARGETS"
  echo "building ${targets[*]:-everything} in $dir"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="${VELBROOK_BUILD_TYPE:-RelWithDebInfo}" \
      -DVELBROOK_WERROR="${VELBROOK_WERROR:-OFF}" "$@" >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log"
    echo "configuration failed; full log: $dir/build.log" >&2
    return 1
  fi
  local status
  cmake --build "$dir" -j"${VELBROOK_JOBS:-$(nproc)}" ${targets[@]:+--target "${targets[@]}"} 2>&1 |
    velbrook_build_progress "$dir/build.log"
  status="${PIPESTATUS[0]}"
  velbrook_show_warnings "$dir/build.log"
  if [ "$status" != 0 ]; then
    tail -n 60 "$dir/build.log"
    echo "build failed; full log: $dir/build.log" >&2
    return 1
  fi
  echo "built in $((SECONDS - started)) s"
}

# velbrook_show_warnings LOG: the compiler's warnings in LOG, each once, and
# their number; nothing when there are none. Only what was compiled in this
# build is in the log.
velbrook_show_warnings() {
  local warnings
  warnings="$(grep -E '(^|: )warning: ' "$1" | sort -u || true)"
  [ -n "$warnings" ] || return 0
  printf '%s\n' "$warnings"
  echo "compiler warnings: $(printf '%s\n' "$warnings" | wc -l) (full log: $1)"
}

# velbrook_build_progress LOG: appends the build's output to LOG and prints
# its percentage whenever it moves, or at least every ten seconds: one large
# file or the final link can take longer than that without a line of output.
velbrook_build_progress() {
  local log="$1" line percent="0" shown=-1 started=$SECONDS said=$SECONDS rc
  while true; do
    IFS= read -r -t 10 line && rc=0 || rc=$?
    if [ "$rc" = 0 ]; then
      printf '%s\n' "$line" >>"$log"
      [[ $line =~ ^\[\ *([0-9]+)%\] ]] && percent="${BASH_REMATCH[1]}"
    elif [ "$rc" -gt 128 ]; then
      printf '%s' "$line" >>"$log"  # a timed-out read keeps the partial line
    else
      break
    fi
    if [ "$percent" != "$shown" ] || (( SECONDS - said >= 10 )); then
      echo "  build ${percent}% ($((SECONDS - started)) s)"
      shown="$percent"
      said=$SECONDS
    fi
  done
}
