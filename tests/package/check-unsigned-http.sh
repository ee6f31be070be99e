#!/usr/bin/env bash
# scripts/package.sh refuses, right after configuring, to build a package whose game launcher is
# downloaded over plain http with neither a launcher public key nor a SHA-256 to check it
# against, unless --allow-unsigned-http-download is given. Runs the real script and the real
# configure for each case, one build tree for all (as a packager's tree keeps earlier values);
# only the build itself is replaced, by a stand-in that leaves an empty package where the
# package would be.
#   check-unsigned-http.sh SOURCE_DIR WORK_DIR
# Exits 77 (skipped) without dpkg-buildflags.
set -euo pipefail
source_dir=$1
work_dir=$2
command -v dpkg-buildflags >/dev/null || { echo "SKIP: no dpkg-buildflags (dpkg-dev)"; exit 77; }
real_cmake=$(command -v cmake)
mkdir -p "$work_dir/bin"
cat >"$work_dir/bin/cmake" <<STANDIN
#!/bin/sh
if [ "\$1" = --build ]; then touch "\$2/qarvelle-login_0_stand-in.deb"; exit 0; fi
exec "$real_cmake" "\$@"
STANDIN
chmod +x "$work_dir/bin/cmake"
build=$work_dir/build
key=RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3  # a minisign public key
pin=$(printf '%064d' 0)

failures=0
# expected outcome | case | package.sh's arguments (@BUILD@, @KEY@ and @PIN@ stand for the build
# tree, a public key and a SHA-256)
while IFS='|' read -r expected why arguments; do
    arguments=${arguments//@BUILD@/$build}
    arguments=${arguments//@KEY@/$key}
    read -r -a arguments <<<"${arguments//@PIN@/$pin}"
    rm -f "$build"/qarvelle-login_*.deb
    status=0
    PATH=$work_dir/bin:$PATH "$source_dir/scripts/package.sh" "${arguments[@]}" \
        >"$work_dir/stdout" 2>"$work_dir/stderr" || status=$?
    built=false
    compgen -G "$build/qarvelle-login_*.deb" >/dev/null && built=true
    if [[ $expected == refused ]]; then
        if [[ $status -eq 0 ]] || $built || ! grep -q \
            'refusing.*QARVELLE_DOWNLOAD_HOST.*--allow-unsigned-http-download' "$work_dir/stderr"; then
            echo "FAIL: not refused before building: $why (exit $status, built: $built)" >&2
            sed 's/^/  /' "$work_dir/stderr" >&2
            failures=$((failures + 1))
        fi
    elif [[ $status -ne 0 ]] || ! $built; then
        echo "FAIL: refused or not built: $why (exit $status)" >&2
        sed 's/^/  /' "$work_dir/stderr" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
refused|the demo operator on loopback, the default|@BUILD@ -DQARVELLE_DOWNLOAD_HOST=127.0.0.1:47380 -DQARVELLE_LAUNCHER_PUBLIC_KEY= -DQARVELLE_LAUNCHER_SHA256=
refused|a bare host|@BUILD@ -DQARVELLE_DOWNLOAD_HOST=cdn.example
refused|http://|@BUILD@ -DQARVELLE_DOWNLOAD_HOST=http://cdn.example:8080
refused|HTTP://|@BUILD@ -DQARVELLE_DOWNLOAD_HOST=HTTP://cdn.example
refused|the first scheme decides|@BUILD@ -DQARVELLE_DOWNLOAD_HOST=http://cdn.example/https://
built|https://|@BUILD@ -DQARVELLE_DOWNLOAD_HOST=https://cdn.example
built|HTTPS://|@BUILD@ -DQARVELLE_DOWNLOAD_HOST=HTTPS://cdn.example:8443
built|a public key|@BUILD@ -DQARVELLE_DOWNLOAD_HOST=cdn.example -DQARVELLE_LAUNCHER_PUBLIC_KEY=@KEY@
built|the key the build tree keeps|@BUILD@
refused|the key taken away again|@BUILD@ -DQARVELLE_LAUNCHER_PUBLIC_KEY=
built|a SHA-256|@BUILD@ -DQARVELLE_LAUNCHER_SHA256=@PIN@
built|the option, first|--allow-unsigned-http-download @BUILD@ -DQARVELLE_LAUNCHER_SHA256=
built|the option, last|@BUILD@ --allow-unsigned-http-download
CASES

[[ $failures -eq 0 ]] || exit 1
echo "package.sh refuses an unchecked plain http download, and only that"
