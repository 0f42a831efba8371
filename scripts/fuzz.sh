#!/usr/bin/env bash
# Builds the libFuzzer target of the DICOM import with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes it for a while, starting from the real scanner files,
# the bundled samples, generated fixtures and the regression inputs in tests/data/fuzz.
#
#   scripts/fuzz.sh [seconds] [jobs]        (defaults: 60 seconds, 1 job)
#
# The corpus grows in build/fuzz/corpus from run to run. A crash is written to
# build/fuzz/artifacts/ and fails the script; reproduce it with
#   build/fuzz/fuzz/import_fuzz <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${2:-1}
shared_dicom=${QUORLYN_SHARED_DICOM_DIR:-../shared/data/dicom}

scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORLYN_FUZZ=ON -DQUORLYN_BUILD_TESTS=OFF -DQUORLYN_WERROR=ON
cmake --build build/fuzz -j"$(nproc)" --target import_fuzz fuzz_seeds

seeds=build/fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds" build/fuzz/corpus build/fuzz/artifacts
cp data/samples/*.dcm "$seeds"/
find tests/data/fuzz "$shared_dicom" -maxdepth 1 -type f -name '*.dcm' -exec cp {} "$seeds"/ \; \
  2>/dev/null || true
build/fuzz/fuzz/fuzz_seeds "$seeds"

# The import writes its report for every input: both streams are closed, and libFuzzer and
# the sanitizers keep writing to a copy of standard error. A few bytes of a damaged header can
# make the library allocate gigabytes, which takes seconds under AddressSanitizer: larger
# allocations fail at once instead, which kills the import's child like any library crash.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_allocation_size_mb=256:allocator_may_return_null=1:quarantine_size_mb=32}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
options=(
  -max_total_time="$seconds"
  -timeout=30
  -rss_limit_mb=2048
  -close_fd_mask=3
  -dict="$PWD/fuzz/dicom.dict"
  -artifact_prefix="$PWD/build/fuzz/artifacts/"
  -print_final_stats=1
)
if [ "$jobs" -gt 1 ]; then
  options+=(-jobs="$jobs" -workers="$jobs")
fi
# In its own folder, where libFuzzer's job logs and any stray report land.
cd build/fuzz
exec fuzz/import_fuzz "${options[@]}" corpus seeds
