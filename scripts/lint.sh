#!/usr/bin/env bash
# Style and bug checks over the tracked sources; exits non-zero on any
# finding. Called by scripts/test.sh after the build, whose
# compile_commands.json clang-tidy reads.
#
#   clang-format 14   every tracked .cpp/.hpp laid out as .clang-format says
#   clang-tidy 16     the bug checks of .clang-tidy over every compiled
#                     source but the benchmarks (lib/, internal/, cmd/, the
#                     tests), and the naming rules of lib/.clang-tidy over
#                     lib/'s sources (internal/ and the tests name things
#                     their own way); every finding an error
#   HTML checker      every style sheet under web/ in its CSS mode: a syntax
#                     error (an unclosed block drops every rule after it) is
#                     a finding (scripts/lint/package.json; needs java)
#
# clang 16 reads libstdc++ 12's <expected> only when it is told that it has
# the concepts of C++20 in full (libstdc++ tests __cpp_concepts >= 202002L,
# clang 16 says 201907L: scripts/lint/libstdcxx12_for_clang.hpp, included
# first, says so) and when it is asked for C++2b by that name (g++'s
# -std=c++23 is unknown to it). With those two arguments clang-tidy reads
# the g++ build's compile_commands.json and the same headers as that build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELBROOK_BUILD_DIR:-$root/build}"
jobs="${VELBROOK_JOBS:-$(nproc)}"
cd "$root"

status=0
started=$SECONDS
mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "$jobs" clang-format-14 --dry-run -Werror; then
  echo "lint: clang-format found files laid out otherwise (clang-format-14 -i FILE fixes them)" >&2
  status=1
fi
formatted=$SECONDS

if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json missing: build first" >&2
  exit 1
fi
# tidy PATTERN [ARGS...]: clang-tidy over the compiled files PATTERN matches,
# but for those whose last check was clean and whose input has not changed
# since (scripts/lint/tidy.py).
tidy() {
  local pattern="$1"
  shift
  python3 "$root/scripts/lint/tidy.py" -p "$build" -j "$jobs" "$@" \
    --extra-arg=-std=c++2b --extra-arg=-include"$root/scripts/lint/libstdcxx12_for_clang.hpp" \
    --stamp="$root/scripts/lint/libstdcxx12_for_clang.hpp" "$pattern"
}
# lib/'s sources read lib/.clang-tidy (naming and bug checks); the rest is
# given the bug checks alone, which lib/'s tests would otherwise inherit.
tidy_status=0
tidy "^$root/lib/[a-z]+/(form/)?src/.*\.cpp\$" --stamp="$root/.clang-tidy" --stamp="$root/lib/.clang-tidy" \
  >"$build/lint-tidy.log" 2>&1 || tidy_status=1
tidy "^$root/(internal|cmd|tests|lib/[a-z]+/(form/)?tests)/.*\.cpp\$" --config-file="$root/.clang-tidy" \
  >>"$build/lint-tidy.log" 2>&1 || tidy_status=1
if [ "$tidy_status" != 0 ]; then
  grep -E "(warning|error):" "$build/lint-tidy.log" | sort -u >&2 || tail -n 40 "$build/lint-tidy.log" >&2
  echo "lint: clang-tidy found the above (full log: $build/lint-tidy.log)" >&2
  status=1
fi
tidied=$SECONDS

vnu="$root/scripts/lint/node_modules/vnu-jar/build/dist/vnu.jar"
mapfile -t sheets < <(git ls-files 'web/*.css')
if [ ! -f "$vnu" ]; then
  echo "lint: $vnu missing: npm install in scripts/lint" >&2
  status=1
elif ! findings="$(java -jar "$vnu" --css --format gnu --errors-only "${sheets[@]}" 2>&1)" || [ -n "$findings" ]; then
  printf '%s\n' "$findings" >&2
  echo "lint: the style sheets above do not parse" >&2
  status=1
fi
echo "lint: clang-format $((formatted - started)) s over ${#files[@]} files," \
  "clang-tidy $((tidied - formatted)) s, CSS $((SECONDS - tidied)) s over ${#sheets[@]} style sheets"
exit $status
