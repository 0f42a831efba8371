#!/usr/bin/env bash
# Installs what is needed, builds QUOR-LYN and opens its window on the sample data bundled in
# data/samples: one MR phantom as both reference and floating volume, the floating copy moved
# aside by the registration matrix.  On a machine without a display quorlyn-snapshot draws the
# same picture into a PNG file, without any X server, and the script prints where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

samples=(data/samples/enhanced_mr_64x64x6.dcm data/samples/enhanced_mr_64x64x6.dcm
  data/samples/matrix.txt)
picture="$PWD/build/demo/sample-pair.png"

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)" --target quorlyn quorlyn-snapshot

if [ -n "${DISPLAY:-}" ]; then
  exec build/release/quorlyn "${samples[@]}"
fi
mkdir -p "$(dirname "$picture")"
build/release/quorlyn-snapshot "${samples[@]}" "$picture"
echo "No display here: quorlyn-snapshot drew the first frame into $picture"
