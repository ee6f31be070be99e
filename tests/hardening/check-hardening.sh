#!/usr/bin/env bash
# Reads the built program and the built extension of WebKit's web process with readelf for what a
# hardened build leaves in them: full RELRO (a GNU_RELRO segment, and every symbol bound at load:
# BIND_NOW), a position-independent executable, the stack protector (__stack_chk_fail), and libc
# calls checked by _FORTIFY_SOURCE (an import named __*_chk). Names every property missing.
#   check-hardening.sh PROGRAM EXTENSION
set -euo pipefail
program=$1
extension=$2
command -v readelf >/dev/null || { echo "FAIL: no readelf (binutils)" >&2; exit 1; }

# Each property reads all of readelf's output (grep without -q): a grep that quits at the first
# match would end readelf early, and pipefail would count that as the property missing.
relro() { readelf -lW "$1" | grep -E '^ *GNU_RELRO ' >/dev/null; }
bind_now() {
    readelf -dW "$1" | grep -E '\(BIND_NOW\)|\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*\<NOW\>' >/dev/null
}
pie() {
    readelf -hW "$1" | grep -E '^ *Type: +DYN ' >/dev/null &&
        readelf -dW "$1" | grep -E '\(FLAGS_1\) .*\<PIE\>' >/dev/null
}
# The undefined dynamic symbols, without their versions.
imports() { readelf --dyn-syms -W "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }'; }
stack_protector() { imports "$1" | grep -x '__stack_chk_fail' >/dev/null; }
fortified() { imports "$1" | grep -Ex '__[A-Za-z0-9_]+_chk' >/dev/null; }

declare -A missing=(
    [relro]="no GNU_RELRO segment"
    [bind_now]="symbols are bound lazily (no BIND_NOW): only partial RELRO"
    [pie]="not a position-independent executable (ELF type DYN with the PIE flag)"
    [stack_protector]="no stack protector (no import of __stack_chk_fail)"
    [fortified]="no fortified libc call (no __*_chk import)"
)

failures=0
check() {  # check FILE PROPERTY...
    local file=$1 property
    shift
    [[ -f $file ]] || { echo "FAIL: no file $file" >&2; failures=$((failures + 1)); return; }
    for property in "$@"; do
        if ! "$property" "$file"; then
            echo "FAIL: $file: ${missing[$property]}" >&2
            failures=$((failures + 1))
        fi
    done
}

check "$program" relro bind_now pie stack_protector fortified
# The extension is a shared object, not an executable, and it has no fortified call: the libc
# functions it imports (memcpy, memmove, memchr, strlen, memcmp) come from the standard library's strings,
# on sizes known only at run time, which _FORTIFY_SOURCE leaves unchecked; its watchdog polls
# through GLib and reads nothing, so no libc call of it has a checked form.
check "$extension" relro bind_now stack_protector

[[ $failures -eq 0 ]] || exit 1
echo "$program and $extension are hardened"
