#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the C++ sources of the tree
# that the given build compiles; any finding fails. The build's
# compile_commands.json must exist (cmake --preset dev writes it).
#   bash scripts/tidy.sh [build-dir] [folder...]
# build-dir defaults to build/dev; folders (e.g. collect tests/app) limit the
# run to the sources under them, every folder being the default.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
shift || true
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json" >&2; exit 1; }
# The project's own sources, not the build tree's generated ones; the fuzz
# targets are built by the fuzz preset only.
mapfile -t files < <(git ls-files -- "${@:-.}" | grep '\.cpp$' | grep -v '^fuzz/' | sed "s|^|$PWD/|")
[ "${#files[@]}" -gt 0 ] || { echo "tidy: no sources under $*" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${files[@]}" >"$log" 2>&1
status=$?
# Only the findings: not clang-tidy's counts of what it left out.
grep -v -e '^[0-9]* warnings\? generated' -e '^Suppressed [0-9]* warnings' \
  -e '^Use -header-filter' -e '^clang-tidy-14 ' -e '^[0-9]* warnings\? treated as errors' \
  -e '^Error while processing' -e '^$' "$log" || true
exit "$status"
