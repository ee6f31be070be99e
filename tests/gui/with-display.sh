#!/usr/bin/env bash
# Runs a command on a display of its own: a fresh Xvfb server, ended when the command ends.
# Each test process gets its own screen, so real pointer and key input never crosses tests.
# With --wm, a window manager (openbox) runs on it too; --screen WxH sets the screen's size in
# device pixels (1600x1000 unless given); --no-composite leaves out the Composite extension, and
# with it the 32-bit visual (as on servers without it). Options come before the command.
set -euo pipefail
wm=0
screen=1600x1000
extensions=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --wm) wm=1 ;;
    --screen) screen=$2; shift ;;
    --no-composite) extensions=(-extension Composite) ;;
    *) break ;;
    esac
    shift
done
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset "${extensions[@]}" \
    3>"$fifo" 2>/dev/null &
server=$!
# `|| true`: under set -e a failed kill (a process that has already ended) would end the trap.
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 20 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
if [[ $wm == 1 ]]; then
    openbox --sm-disable >/dev/null 2>&1 &
    manager=$!
    trap 'kill $manager $server 2>/dev/null || true; wait 2>/dev/null || true; rm -f "$fifo"' EXIT
    # Until openbox owns the screen: windows mapped before would be managed only when it comes.
    owned=0
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && { owned=1; break; }
        kill -0 $manager 2>/dev/null || break
        sleep 0.1
    done
    [[ $owned == 1 ]] || { echo "openbox did not take the screen" >&2; exit 1; }
fi
"$@"
