#!/usr/bin/env bash
# Runs a command in a headless GNOME (or, with --kde, KDE) session of its own, as the desktop
# starts a program. GNOME:  mutter
# as the Wayland compositor on a virtual 1600x1000 monitor, with XWayland, on a private session
# bus and a private runtime directory. The command gets the session's WAYLAND_DISPLAY and
# XWayland's DISPLAY; its exit status is this script's. The session ends with the command, or
# when this script is interrupted: nothing of it is left behind.
#
# With --kde, KDE's compositor instead: kwin_wayland on a virtual 1600x1000 output, with XWayland.
#
# mutter starts a command of its own once the compositor and XWayland are up, with DISPLAY,
# XAUTHORITY and WAYLAND_DISPLAY set; that command (the probe below) hands those to this script
# and stays until the session ends (mutter would end with it). mutter takes XWayland's display
# number by its lock file, so sessions started side by side get different ones.
# shellcheck disable=SC2317  # the functions below run from traps and wait_for
set -euo pipefail
desktop=GNOME
if [[ ${1-} == --kde ]]; then
    desktop=KDE
    shift
fi
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--kde] COMMAND [ARGUMENT...]" >&2
    exit 2
fi

runtime=$(mktemp -d -t desktop-session.XXXXXX)
chmod 0700 "$runtime"
session=
compositor_pid=
command=

# The probe's pid file and environment, written whole and then renamed, so a reader never sees
# half of them. It runs under the compositor, which sets the variables.
cat >"$runtime/probe" <<'PROBE'
#!/bin/sh
printf "%s\n" "$PPID" >"$1/compositor.pid.new" && mv "$1/compositor.pid.new" "$1/compositor.pid" &&
printf "%s\n" "DISPLAY=$DISPLAY" "WAYLAND_DISPLAY=$WAYLAND_DISPLAY" "XAUTHORITY=${XAUTHORITY-}" \
    "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" >"$1/ready.new" &&
mv "$1/ready.new" "$1/ready" && exec sleep infinity
PROBE
chmod 0700 "$runtime/probe"
if [[ $desktop == GNOME ]]; then
    compositor=(mutter --headless --wayland --virtual-monitor 1600x1000 -- "$runtime/probe"
        "$runtime")
else
    # Debian's kwin_wayland carries a file capability (cap_sys_resource, for more open files);
    # where the bounding set lacks it, as in containers, exec refuses the file. A copy runs
    # without it.
    kwin=$(command -v kwin_wayland)
    if ! "$kwin" --version >/dev/null 2>&1; then
        cp "$kwin" "$runtime/kwin_wayland"
        kwin=$runtime/kwin_wayland
    fi
    compositor=("$kwin" --virtual --xwayland --width 1600 --height 1000 --no-lockscreen
        --no-global-shortcuts --exit-with-session "$runtime/probe $runtime")
fi

# Asks `condition` (a command) every 100 ms for up to `seconds`; its last answer.
wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 10))
    until "$@"; do
        ((--tries > 0)) || return 1
        sleep 0.1
    done
}
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }
group_gone() { ! kill -0 -- "-$1" 2>/dev/null; }

stop_session() {
    # The compositor first: on SIGTERM it stops XWayland and removes its sockets and lock files.
    # Then the bus and whatever else the session started (the probe, services the bus activated).
    if [[ -n $compositor_pid ]] && alive "$compositor_pid"; then
        kill -TERM "$compositor_pid" 2>/dev/null || true
        wait_for 10 gone "$compositor_pid" || true
    fi
    if [[ -n $session ]]; then
        kill -TERM -- "-$session" 2>/dev/null || true
        if ! wait_for 5 group_gone "$session"; then
            kill -KILL -- "-$session" 2>/dev/null || true
        fi
        wait "$session" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
# Interrupted: the command goes too, then the session.
on_signal() {
    if [[ -n $command ]]; then
        kill -TERM "$command" 2>/dev/null || true
    fi
    exit "$1"
}
trap stop_session EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# A process group of its own (this script has no job control, so setsid does not fork): the
# session's processes are stopped together.
XDG_RUNTIME_DIR=$runtime GSETTINGS_BACKEND=memory \
    setsid env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XAUTHORITY \
    dbus-run-session -- \
    "${compositor[@]}" </dev/null >"$runtime/compositor.log" 2>&1 &
session=$!

# Ready, or ended without getting there.
settled() { [[ -e $runtime/ready ]] || gone "$session"; }
if ! wait_for 60 settled || [[ ! -e $runtime/ready ]]; then
    echo "the $desktop session did not start:" >&2
    cat "$runtime/compositor.log" >&2
    exit 1
fi
compositor_pid=$(<"$runtime/compositor.pid")
environment=()
while IFS= read -r line; do
    if [[ $line == *=?* ]]; then  # XAUTHORITY may be unset
        environment+=("$line")
    fi
done <"$runtime/ready"

in_session=(env -u WAYLAND_SOCKET "${environment[@]}" XDG_RUNTIME_DIR="$runtime"
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP="$desktop")
# Up once the compositor manages XWayland's screen as its window manager.
wm_ready() {
    "${in_session[@]}" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
if ! wait_for 30 wm_ready; then
    echo "the compositor does not manage XWayland's screen:" >&2
    cat "$runtime/compositor.log" >&2
    exit 1
fi

# In the background, so that a signal to this script is handled at once.
"${in_session[@]}" "$@" </dev/null &
command=$!
status=0
wait "$command" || status=$?
exit $status
