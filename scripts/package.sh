#!/usr/bin/env bash
# Builds the Debian package as distributions build it: optimised, with Debian's hardening flags
# (dpkg-buildflags: fortify, stack protector, format security, PIE, relro and bind-now), without
# the tests and the demo. Prints the package's path.
#   scripts/package.sh [BUILD_DIR] [cmake options...]     (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/package}
shift || true
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQARVELLE_BUILD_TESTS=OFF -DQARVELLE_BUILD_DEMO=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@" >/dev/null
rm -f "$dir"/qarvelle-login_*.deb
cmake --build "$dir" -j "$(nproc)" --target package >/dev/null
ls "$dir"/qarvelle-login_*.deb
