#!/usr/bin/env bash
# Builds the program and runs it on this display against the bundled demo operator, which it
# starts on loopback and stops when the program ends. Only the program and the demo are built,
# in a build tree of their own (build/demo): the program there asks for the launcher's signature
# by a demo key made once for that tree (build/demo/demo-key.pub and .sec, no password), and the
# demo operator signs the demo launcher with it. build/release stays keyless, as the tests and
# an installation from it need.
# The program runs as an installed one does, from a game directory of its own (build/game): the
# demo launcher is downloaded there and log.txt is written there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/demo
mkdir -p "$build"
if [[ ! -s $build/demo-key.pub || ! -s $build/demo-key.sec ]]; then
    rm -f "$build/demo-key.pub" "$build/demo-key.sec"
    minisign -G -W -p "$build/demo-key.pub" -s "$build/demo-key.sec" >/dev/null
fi
key=$(sed -n 2p "$build/demo-key.pub")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARVELLE_BUILD_TESTS=OFF \
    -DQARVELLE_LAUNCHER_PUBLIC_KEY="$key" >/dev/null
cmake --build "$build" -j "$(nproc)" --target qarvelle-login demo_operator demo_launcher
game=build/game
mkdir -p -m 0700 "$game"
if ! cmp -s "$build/qarvelle-login" "$game/qarvelle-login"; then
    cp "$build/qarvelle-login" "$game/.qarvelle-login.new"
    mv -f "$game/.qarvelle-login.new" "$game/qarvelle-login"
fi
ln -sfn "$PWD/$build/web-extensions" "$game/web-extensions"  # as the start command links it
"$build/demo_operator" 47380 "$build/demo_launcher" "$build/demo-key.sec" >/dev/null &
operator=$!
trap 'kill $operator 2>/dev/null || true' EXIT
status=0
(cd "$game" && ./qarvelle-login) || status=$?
[[ $status == 16 ]] && status=0  # 16: the game launcher was started
exit $status
