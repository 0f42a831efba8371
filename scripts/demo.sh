#!/usr/bin/env bash
# Installs what is needed, builds QUOR-LYN and opens its window on the sample data bundled in
# data/samples: one MR phantom as both reference and floating volume, the floating copy moved
# aside by the registration matrix.  On a machine without a display it starts its own Xvfb,
# saves a PNG of the first frame, prints where it is and ends.
set -euo pipefail
cd "$(dirname "$0")/.."

viewer=(build/release/quorlyn data/samples/enhanced_mr_64x64x6.dcm
  data/samples/enhanced_mr_64x64x6.dcm data/samples/matrix.txt)
picture="$PWD/build/demo/first-frame.png"

# Run by this script itself against a private Xvfb: the viewer in the background, its first
# frame saved and its window closed, as a user closing it would.
if [ "${1:-}" = "--save-first-frame" ]; then
  "${viewer[@]}" &
  viewer_pid=$!
  if ! build/release/tools/quorlyn_window_grab "$viewer_pid" "$picture" --close; then
    kill "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" || true
    exit 1
  fi
  wait "$viewer_pid"
  exit
fi

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)" --target quorlyn quorlyn_window_grab

if [ -n "${DISPLAY:-}" ]; then
  exec "${viewer[@]}"
fi
mkdir -p "$(dirname "$picture")"
scripts/with-xvfb.sh "$0" --save-first-frame
echo "No display here: the first frame is saved in $picture"
