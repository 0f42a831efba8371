#!/usr/bin/env bash
# Runs a command against a private Xvfb server (Mesa's llvmpipe renders into it),
# started on a free display here and stopped when the command ends.
set -euo pipefail

displayfile=$(mktemp)
# -noreset: by default the server resets whenever its last client leaves, and drops the
# connections that arrive meanwhile; test programs come and go one after another.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$displayfile" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$displayfile"' EXIT

for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  sleep 0.1
done
if [ ! -s "$displayfile" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$displayfile")"
"$@"
