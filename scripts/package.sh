#!/usr/bin/env bash
# Builds the Debian package as distributions build it: optimised, with Debian's hardening flags
# (dpkg-buildflags: fortify, stack protector, format security, PIE, relro and bind-now), without
# the tests and the demo. Prints the package's path.
#   scripts/package.sh [--allow-unsigned-http-download] [BUILD_DIR] [cmake options...]
#                                                          (default build/package)
# The program runs the game launcher it downloads. Over plain http, with neither a launcher public
# key (QARVELLE_LAUNCHER_PUBLIC_KEY) nor a SHA-256 (QARVELLE_LAUNCHER_SHA256) to check it
# against, anyone on the network path could hand every player's machine a program to run: such
# a package is refused, after configuring and before building, unless
# --allow-unsigned-http-download is given.
set -euo pipefail
cd "$(dirname "$0")/.."
allow_unsigned_http=false
arguments=()
for argument in "$@"; do
    if [[ $argument == --allow-unsigned-http-download ]]; then
        allow_unsigned_http=true
    else
        arguments+=("$argument")
    fi
done
set -- "${arguments[@]}"
dir=${1:-build/package}
shift || true
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQARVELLE_BUILD_TESTS=OFF -DQARVELLE_BUILD_DEMO=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@" >/dev/null

# The settings as configured, which the build will use: a build tree keeps the values given to an
# earlier run, so the arguments alone do not tell.
configured() { sed -n "s/^$1:[A-Z]*=//p" "$dir/CMakeCache.txt"; }
# Whether the launcher is fetched over https, by the program's own rule (app/Settings,
# platform/Internet): a host without "://" is plain http; with one, the scheme before the first
# "://" decides, in upper or lower case.
https_download() { [[ $1 == *://* && ${1%%://*} =~ ^[Hh][Tt][Tt][Pp][Ss]$ ]]; }
download_host=$(configured QARVELLE_DOWNLOAD_HOST)
public_key=$(configured QARVELLE_LAUNCHER_PUBLIC_KEY)
sha256=$(configured QARVELLE_LAUNCHER_SHA256)
if ! $allow_unsigned_http && ! https_download "$download_host" && [[ -z $public_key$sha256 ]]; then
    echo "package.sh: refusing to package a program that downloads the game launcher over plain" \
        "http (QARVELLE_DOWNLOAD_HOST=$download_host) with neither QARVELLE_LAUNCHER_PUBLIC_KEY" \
        "nor QARVELLE_LAUNCHER_SHA256 set: anyone on the network path could hand every player" \
        "a program to run. Set one of them or an https:// download host, or pass" \
        "--allow-unsigned-http-download to build it all the same." >&2
    exit 1
fi

rm -f "$dir"/qarvelle-login_*.deb
cmake --build "$dir" -j "$(nproc)" --target package >/dev/null
ls "$dir"/qarvelle-login_*.deb
