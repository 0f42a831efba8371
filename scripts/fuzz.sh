#!/usr/bin/env bash
# Builds the libFuzzer target of the DICOM import with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes it, starting from the real scanner files, the bundled
# samples, generated fixtures and the regression inputs in tests/data/fuzz.
#
#   scripts/fuzz.sh [seconds] [jobs]       a campaign (defaults: 60 seconds, 1 job); the corpus
#                                          grows in build/fuzz/corpus from run to run
#   scripts/fuzz.sh --runs N [--seed S]    a repeatable check, as CI runs it: N inputs, random
#                                          seed S (default 1), one job, from the seeds alone
#
# A crash is written to build/fuzz/artifacts/ and fails the script; reproduce it with
#   build/fuzz/fuzz/import_fuzz <file>
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh [seconds] [jobs] | scripts/fuzz.sh --runs N [--seed S]" >&2
  exit 2
}
number() {
  [[ "$1" =~ ^[0-9]+$ ]] || usage
}

seconds=60
jobs=1
runs=
seed=1
if [ "${1:-}" = "--runs" ]; then
  [ $# -eq 2 ] || { [ $# -eq 4 ] && [ "$3" = "--seed" ]; } || usage
  runs=$2
  seed=${4:-1}
  number "$runs"
  number "$seed"
else
  [ $# -le 2 ] || usage
  seconds=${1:-60}
  jobs=${2:-1}
  number "$seconds"
  number "$jobs"
fi

scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORLYN_FUZZ=ON -DQUORLYN_BUILD_TESTS=OFF -DQUORLYN_BUILD_BENCH=OFF \
  -DQUORLYN_BUILD_TOOLS=OFF -DQUORLYN_WERROR=ON
cmake --build build/fuzz -j"$(nproc)" --target import_fuzz fuzz_seeds

seeds=build/fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds" build/fuzz/artifacts
cp data/samples/*.dcm "$seeds"/
find tests/data/fuzz tests/data/dicom -maxdepth 1 -type f -name '*.dcm' -exec cp {} "$seeds"/ \; \
  2>/dev/null || true
build/fuzz/fuzz/fuzz_seeds "$seeds"

# The import writes its report for every input: both streams are closed, and libFuzzer and
# the sanitizers keep writing to a copy of standard error. A few bytes of a damaged header can
# make the library allocate gigabytes, which takes seconds under AddressSanitizer: larger
# allocations fail at once instead, which kills the import's child like any library crash.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_allocation_size_mb=256:allocator_may_return_null=1:quarantine_size_mb=32}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
options=(
  -timeout=30
  -rss_limit_mb=2048
  -close_fd_mask=3
  -dict="$PWD/fuzz/dicom.dict"
  -artifact_prefix="$PWD/build/fuzz/artifacts/"
  -print_final_stats=1
)
if [ -n "$runs" ]; then
  # A corpus of its own, emptied first: what earlier runs found would change the inputs that
  # this one tries. Nothing is read back from disk while it runs.
  corpus=build/fuzz/repeatable-corpus
  rm -rf "$corpus"
  # Mutations draw on the random seed and the corpus alone, not on the operands of the
  # program's comparisons, which hold process ids and addresses that change from run to run;
  # the kernel keeps the process's layout the same from run to run as well.
  options+=(-runs="$runs" -seed="$seed" -reload=0 -use_cmp=0 -use_memmem=0)
  launch=(setarch "$(uname -m)" --addr-no-randomize)
else
  corpus=build/fuzz/corpus
  launch=()
  options+=(-max_total_time="$seconds")
  if [ "$jobs" -gt 1 ]; then
    options+=(-jobs="$jobs" -workers="$jobs")
  fi
fi
mkdir -p "$corpus"
# In its own folder, where libFuzzer's job logs and any stray report land.
cd build/fuzz
exec "${launch[@]}" fuzz/import_fuzz "${options[@]}" "${corpus#build/fuzz/}" seeds
