#!/usr/bin/env bash
# Builds the program and runs it on this display against the bundled demo operator, which it
# starts on loopback and stops when the program ends. Only the program and the demo are built.
# The program runs as an installed one does, from a game directory of its own (build/game): the
# demo launcher is downloaded there and log.txt is written there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target qarvelle-login demo_operator demo_launcher
game=build/game
mkdir -p -m 0700 "$game"
if ! cmp -s build/release/qarvelle-login "$game/qarvelle-login"; then
    cp build/release/qarvelle-login "$game/.qarvelle-login.new"
    mv -f "$game/.qarvelle-login.new" "$game/qarvelle-login"
fi
build/release/demo_operator 47380 build/release/demo_launcher >/dev/null &
operator=$!
trap 'kill $operator 2>/dev/null || true' EXIT
status=0
(cd "$game" && ./qarvelle-login) || status=$?
[[ $status == 16 ]] && status=0  # 16: the game launcher was started
exit $status
