#!/usr/bin/env bash
# Builds the fuzz targets, replays every kept crash input, then fuzzes each
# target for the given number of seconds (default 60) starting from its seeds
# in fuzz/corpus/<target>/. New inputs go to a temporary directory: the
# committed seeds never grow by themselves. Stops at the first crash, prints
# the path of the input that caused it and exits non-zero.
#
#   bash fuzz/run.sh [seconds-per-target] [target...]
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
all_targets=(env_parse route_match http_request html_template form_decode datetime_parse search_query basic_auth smtp_reply image_protocol canonical_address)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

bash "$here/build.sh" || { echo "fuzz: build failed" >&2; exit 2; }

work="${FUZZ_WORK_DIR:-$(mktemp -d /tmp/velbrook-fuzz-XXXXXX)}"
mkdir -p "$work"
symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}${symbolizer:+:external_symbolizer_path=$symbolizer}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}${symbolizer:+:external_symbolizer_path=$symbolizer}"

crashed() {
  echo "fuzz: $1 CRASHED on input: $2" >&2
  echo "fuzz: log: $3" >&2
  exit 1
}

# Kept crash inputs must all run clean before any fuzzing starts.
for t in "${targets[@]}"; do
  dir="$here/regressions/$t"
  [[ -d "$dir" ]] || continue
  mapfile -t inputs < <(find "$dir" -type f ! -name '.*' | sort)
  ((${#inputs[@]})) || continue
  log="$work/$t.replay.log"
  for input in "${inputs[@]}"; do
    "$build/$t" -runs=1 "$input" >>"$log" 2>&1 || crashed "$t" "$input" "$log"
  done
  echo "fuzz: $t: ${#inputs[@]} kept crash inputs replay clean"
done

for t in "${targets[@]}"; do
  corpus="$work/corpus/$t"
  artifacts="$work/artifacts/$t/"
  log="$work/$t.log"
  mkdir -p "$corpus" "$artifacts" "$here/corpus/$t"
  "$build/$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" "$here/corpus/$t" >"$log" 2>&1
  status=$?
  artifact="$(find "$artifacts" -type f | head -n 1)"
  if [[ $status -ne 0 || -n "$artifact" ]]; then
    tail -n 40 "$log" >&2
    crashed "$t" "${artifact:-(none written, exit status $status)}" "$log"
  fi
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  cov="$(sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1 ft \2/p' <<<"$done_line")"
  printf 'fuzz: %-15s %ss  %10s runs  %7s exec/s  %s  corpus %s\n' "$t" "$seconds" "${execs:-?}" "${rate:-?}" \
    "${cov:-?}" "$(find "$corpus" "$here/corpus/$t" -type f | wc -l)"
done
echo "fuzz: no crashes (new inputs in $work/corpus)"
