#!/usr/bin/env bash
# Stop-to-idle times of the converter (StopTask on two running tasks until it
# returns and until the batch end) and of the player (Close of a playing and of
# a paused file), median and slowest of RUNS runs each.
# Usage: bench/stop_to_idle.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
runs=${2:-15}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Long enough that neither a task nor the playback ends by itself.
ffmpeg -v error -f lavfi -i testsrc=size=640x480:rate=25:duration=60 \
    -f lavfi -i sine=frequency=440:duration=60 -c:v mpeg4 -q:v 5 -c:a mp2 "$work/in.avi"

[[ -x "$build/bench/stop_to_idle_bench" ]] || cmake --build "$build" --target stop_to_idle_bench
"$build/bench/stop_to_idle_bench" converter "$work/in.avi" "$runs"
"$build/bench/stop_to_idle_bench" player "$work/in.avi" "$runs"
