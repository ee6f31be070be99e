#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what a desktop gets (the program in
# a directory of its own, the start command, a valid desktop entry, icons, AppStream metadata),
# then runs the installed start command as players would, with a stand-in program in place of
# the real one: the game directory, the player's copy, upgrades, starts at the same moment,
# leftovers, and the ways the game directory cannot be prepared.
# check-install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/qarvelle-install.XXXXXX)
chmod 0755 "$work"  # players (nobody) reach into it
trap 'umount -q "$work"/home.* 2>/dev/null || true; rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

program=$prefix/lib/qarvelle-login/qarvelle-login
command=$prefix/bin/qarvelle-login
entry=$prefix/share/applications/qarvelle-login.desktop
metainfo=$prefix/share/metainfo/com.qarvelle.login.metainfo.xml

# What is installed.
check "no program at $program" test -x "$program"
check "no start command at $command" test -x "$command"
check "the start command has a syntax error" sh -n "$command"
check "the desktop entry is not valid" desktop-file-validate "$entry"
check "Exec is not the start command" grep -qx "Exec=$command" "$entry"
check "the desktop entry still sets a working directory" bash -c "! grep -q '^Path=' '$entry'"
check "Icon is not the installed icons' name" grep -qx "Icon=qarvelle-login" "$entry"
for size in 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/qarvelle-login.png
    check "no $size x $size icon" bash -c "file '$icon' | grep -q 'PNG image data, $size x $size'"
done
check "the AppStream metadata is not valid" appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null
check "the manual page is not readable" bash -c \
    "man --warnings -l '$prefix/share/man/man6/qarvelle-login.6.gz' 2>&1 >/dev/null | (! grep .)"

# A stand-in for the program: records how it was started, then ends with $FAKE_EXIT. It is made
# large enough that copying it runs into a small file-size limit.
fake_program() {  # fake_program VERSION
    {
        echo '#!/bin/sh'
        echo "# version $1"
        echo "printf '%s\\n' \"\$0\" \"\$PWD\" \"\$*\" \"\${PLAYER_SETTING-unset}\" $1 >\"\$RECORD\""
        echo 'exit "${FAKE_EXIT:-16}"'
        head -c 65536 /dev/zero | tr '\0' '#'
        echo
    } >"$program"
    chmod 0755 "$program"
}
# 1: program, 2: working directory, 3: arguments, 4: setting, 5: the stand-in's version
recorded() { sed -n "${1}p" "${2:-$work/record}"; }
leftovers() { find "$1" -name '.qarvelle-login.*' | wc -l; }

# Runs the start command as the player: start [env NAME=VALUE...] (as root, as nobody).
as_player=()
[[ $(id -u) -eq 0 ]] && as_player=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
start() {
    rm -f "$work/record"
    env -i PATH=/usr/bin:/bin RECORD="$work/record" "$@" "${as_player[@]}" "$command" first "second arg"
}
player_home() {  # a fresh HOME of the player's own
    local home
    home=$(mktemp -d "$work/home.XXXXXX")
    [[ ${#as_player[@]} -gt 0 ]] && chown nobody:nogroup "$home"
    echo "$home"
}
chmod 0777 "$work"  # the stand-in writes its record here as the player

# The first start makes the game directory (0700) with the player's copy, and runs that copy
# there, with the arguments, the environment and the exit code passed through.
fake_program 1
home=$(player_home)
game=$home/.local/share/qarvelle
status=0
start HOME="$home" PLAYER_SETTING=kept FAKE_EXIT=16 || status=$?
check "the exit code is not passed through ($status)" test "$status" -eq 16
check "the copy does not run: $(recorded 1)" test "$(recorded 1)" = "$game/qarvelle-login"
check "the copy does not run in the game directory: $(recorded 2)" test "$(recorded 2)" = "$game"
check "arguments are not passed through: $(recorded 3)" test "$(recorded 3)" = "first second arg"
check "the environment is not passed through" test "$(recorded 4)" = kept
check "the game directory is not 0700" test "$(stat -c %a "$game")" = 700
check "the copy differs from the installed program" cmp -s "$program" "$game/qarvelle-login"
check "the copy does not find the installed extension of the web process beside it" \
    test -f "$game/web-extensions/libqarvelle-page-extension.so"

# XDG_DATA_HOME, when absolute, holds the game directory; a relative one is ignored.
data=$(player_home)
start HOME="$home" XDG_DATA_HOME="$data" || true
check "XDG_DATA_HOME is not used: $(recorded 2)" test "$(recorded 2)" = "$data/qarvelle"
start HOME="$home" XDG_DATA_HOME=relative/data || true
check "a relative XDG_DATA_HOME is not ignored: $(recorded 2)" test "$(recorded 2)" = "$game"

# An upgraded program replaces the player's copy at the next start; a copy left half-made by a
# start that was killed is removed.
fake_program 2
touch "$game/.qarvelle-login.AbC123"
status=0
start HOME="$home" FAKE_EXIT=17 || status=$?
check "the upgraded program did not run" test "$status" -eq 17
check "the copy was not replaced" cmp -s "$program" "$game/qarvelle-login"
check "a killed start's leftover stays" test "$(leftovers "$game")" -eq 0

# Starts at the same moment, just after an upgrade: every one runs the new program, whole.
fake_program 3
pids=()
for i in $(seq 12); do
    env -i PATH=/usr/bin:/bin HOME="$home" RECORD="$work/record.$i" FAKE_EXIT=18 \
        "${as_player[@]}" "$command" &
    pids+=($!)
done
for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    check "a start at the same moment ended with $status" test "$status" -eq 18
    check "a start at the same moment ran version $(recorded 5 "$work/record.$((i + 1))")" \
        test "$(recorded 5 "$work/record.$((i + 1))")" = 3
done
check "starts at the same moment left a copy that differs" cmp -s "$program" "$game/qarvelle-login"
check "starts at the same moment left temporary copies" test "$(leftovers "$game")" -eq 0

# When the game directory cannot be prepared, the installed program runs as it is, and nothing
# half-made stays behind.
if [[ ${#as_player[@]} -gt 0 ]]; then
    readonly_home=$(player_home)
    chmod 0555 "$readonly_home"
    status=0
    start HOME="$readonly_home" FAKE_EXIT=16 2>"$work/stderr" || status=$?
    check "a read-only home does not start the installed program: $(recorded 1)" \
        test "$(recorded 1)" = "$program" -a "$status" -eq 16
    check "a read-only home does not run in the program's directory: $(recorded 2)" \
        test "$(recorded 2)" = "${program%/*}"
    check "a read-only home got something written: $(ls -A "$readonly_home")" \
        test -z "$(ls -A "$readonly_home")"
    check "a read-only home is not told on stderr" grep -q "cannot prepare the game directory" \
        "$work/stderr"

    full_home=$(player_home)  # a full disk: no file may grow past 4 KiB
    start HOME="$full_home" prlimit --fsize=4096 2>/dev/null || true
    check "a full disk does not start the installed program: $(recorded 1)" \
        test "$(recorded 1)" = "$program"
    check "a full disk does not run in the game directory: $(recorded 2)" \
        test "$(recorded 2)" = "$full_home/.local/share/qarvelle"
    check "a full disk left a copy behind" \
        test ! -e "$full_home/.local/share/qarvelle/qarvelle-login" -a \
        "$(leftovers "$full_home")" -eq 0

    # A game directory the player does not own is not used, even one anybody may write (where
    # another could put a launcher of theirs); nor can a copy that lost its execute bit stop the
    # game.
    foreign_home=$(player_home)
    mkdir -p -m 0777 "$foreign_home/.local/share/qarvelle"
    start HOME="$foreign_home" 2>/dev/null || true
    check "a game directory owned by another was used: $(recorded 1)" test "$(recorded 1)" = "$program"
    chmod a-x "$game/qarvelle-login"
    start HOME="$home" || true
    check "a copy without its execute bit was not made whole again: $(recorded 1)" \
        test "$(recorded 1)" = "$game/qarvelle-login"

    noexec_home=$(player_home)  # a home on a file system mounted noexec
    if mount -t tmpfs -o noexec,size=4m,mode=0700,uid=$(id -u nobody),gid=$(id -g nobody) tmpfs "$noexec_home" 2>/dev/null; then
        start HOME="$noexec_home" 2>/dev/null || true
        umount "$noexec_home"
        check "a noexec home does not start the installed program: $(recorded 1)" \
            test "$(recorded 1)" = "$program"
    else
        echo "SKIP: noexec home: this machine lets no file system be mounted here"
    fi
else
    echo "SKIP: read-only home and full disk: they need root, to run the start command as nobody"
fi
start || true  # no HOME, no XDG_DATA_HOME
check "without a home the installed program does not run: $(recorded 1)" \
    test "$(recorded 1)" = "$program"

[[ $failures -eq 0 ]] || exit 1
echo "installed under $prefix and checked"
