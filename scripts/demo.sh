#!/usr/bin/env bash
# Installs what is needed, builds QUOR-LYN and runs it on the sample data bundled in data/samples.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)" --target quorlyn

build/release/quorlyn data/samples/enhanced_mr_64x64x6.dcm data/samples/emri_small.dcm \
  data/samples/matrix.txt
