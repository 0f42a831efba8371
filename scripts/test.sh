#!/usr/bin/env bash
# Installs what is needed, builds QUOR-LYN twice (Release with warnings as errors, and
# Debug with AddressSanitizer and UndefinedBehaviorSanitizer), builds the fuzz target with
# clang and fuzzes the import briefly, the same way every time (a fixed number of inputs from
# a fixed random seed), then runs every test under both builds against a private Xvfb server,
# ending with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DQUORLYN_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
}
configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORLYN_SANITIZE=ON

status=0
echo "=== fuzzing the import"
scripts/fuzz.sh --runs 1000 --seed 1 || status=1
for dir in build/release build/asan; do
  echo "=== tests of $dir"
  scripts/with-xvfb.sh ctest --test-dir "$dir" --output-on-failure -j"$jobs" || status=1
done
exit "$status"
