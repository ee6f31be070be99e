#!/usr/bin/env bash
# The Debian package, end to end, as root (CI runs as root): builds it the way distributions do
# (scripts/package.sh), checks it with lintian, installs it with apt, lets an ordinary player
# (nobody) sign in from /usr/bin/qarvelle-login (package_tests), installs a rebuilt package of a
# higher version and checks that it replaces the player's copy, and purges it. The package is
# removed again on every way out. Exit 77 (skipped) when that cannot be done here.
#   check-package.sh SOURCE_DIR WORK_DIR PACKAGE_TESTS
set -euo pipefail
source_dir=$1
work_dir=$2
package_tests=$3
skip() { echo "SKIP: $*"; exit 77; }

[[ $(id -u) -eq 0 ]] || skip "installing a package and starting the player as nobody needs root"
if dpkg-query -W -f='${Status}' qarvelle-login 2>/dev/null | grep -q "ok installed"; then
    skip "qarvelle-login is installed on this machine already; this test would replace and purge it"
fi
command -v apt-get >/dev/null || skip "no apt-get"
command -v lintian >/dev/null || { echo "FAIL: no lintian (scripts/install-deps.sh installs it)" >&2; exit 1; }

mkdir -p "$work_dir"
scratch=$(mktemp -d /tmp/qarvelle-package.XXXXXX)
chmod 0755 "$scratch"
cleanup() {
    if [[ -n $(dpkg-query -W -f='${db:Status-Abbrev}' qarvelle-login 2>/dev/null | tr -d ' ') ]]; then
        dpkg --configure -a >/dev/null 2>&1 || true  # should an install have been cut short
        DEBIAN_FRONTEND=noninteractive apt-get purge -y qarvelle-login >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*" >&2; exit 1; }
install_package() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$1" \
        >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get install $1"; }
}

echo "== building the package"
# With the default settings: the launcher comes from the demo operator on loopback, over plain
# http and unchecked, which package.sh refuses unless told that this is meant.
deb=$("$source_dir/scripts/package.sh" --allow-unsigned-http-download "$work_dir/package")
[[ -f $deb ]] || fail "no package built"
version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "qarvelle-login_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "the package is named $(basename "$deb")"
project_version=$(sed -n 's/^project(qarvelle-login VERSION \([0-9.]*\).*/\1/p' \
    "$source_dir/CMakeLists.txt")
[[ $version == "$project_version" ]] || fail "package version $version, project $project_version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libjsoncpp25 fonts-noto-cjk; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed"
done
[[ $depends != *-dev* && $depends != *gtest* && $depends != *httplib* ]] ||
    fail "Depends names something only the build or the tests need"
contents=$(dpkg-deb -c "$deb")
for unwanted in demo_operator demo_launcher argv_recorder _tests bench; do
    [[ $contents != *"$unwanted"* ]] || fail "the package holds $unwanted"
done

echo "== lintian"
lintian --allow-root --display-info "$deb" >"$scratch/lintian.log" 2>&1 || true
cat "$scratch/lintian.log"
! grep -q "^E:" "$scratch/lintian.log" || fail "lintian reports errors"
! grep -q "hardening-no-" "$scratch/lintian.log" || fail "the program is not built hardened"

echo "== installing $deb with apt"
install_package "$deb"
desktop-file-validate /usr/share/applications/qarvelle-login.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/com.qarvelle.login.metainfo.xml >/dev/null ||
    fail "AppStream metadata"

echo "== a player signs in"
"$(dirname "$0")/../gui/with-display.sh" --wm "$package_tests" || fail "package_tests"

echo "== a rebuilt package of a higher version replaces every player's copy"
home=$(mktemp -d "$scratch/home.XXXXXX")
chown nobody:nogroup "$home"
as_player() {
    env -i HOME="$home" PATH=/usr/bin:/bin setpriv --reuid=nobody --regid=nogroup --clear-groups \
        -- /usr/bin/qarvelle-login >/dev/null 2>&1 || true  # no display: it ends at once
}
as_player
copy=$home/.local/share/qarvelle/qarvelle-login
cmp -s "$copy" /usr/lib/qarvelle-login/qarvelle-login || fail "no copy of the program"
cp "$copy" "$scratch/old-copy"
# The same sources with the version raised (in its one place) and another build-time setting, so
# the program differs too.
source_copy=$scratch/source
mkdir "$source_copy"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$source_copy" -xf -
IFS=. read -r -a parts <<<"$version"
parts[-1]=$((parts[-1] + 1))
higher=$(IFS=.; echo "${parts[*]}")
sed -i "s/^project(qarvelle-login VERSION $version/project(qarvelle-login VERSION $higher/" \
    "$source_copy/CMakeLists.txt"
upgrade=$("$source_copy/scripts/package.sh" --allow-unsigned-http-download "$scratch/build" \
    -DQARVELLE_LAUNCHER_MAX_BYTES=1073741824)
[[ $(dpkg-deb -f "$upgrade" Version) == "$higher" ]] || fail "the rebuilt package is not $higher"
install_package "$upgrade"
[[ $(dpkg-query -W -f='${Version}' qarvelle-login) == "$higher" ]] || fail "not upgraded"
as_player
cmp -s "$copy" /usr/lib/qarvelle-login/qarvelle-login || fail "the player's copy was not replaced"
! cmp -s "$copy" "$scratch/old-copy" || fail "the rebuilt program does not differ"

echo "== purging"
mapfile -t files < <(dpkg -L qarvelle-login | while read -r path; do
    [[ -f $path || -L $path ]] && echo "$path"
done)
[[ ${#files[@]} -gt 5 ]] || fail "dpkg lists only ${#files[@]} files"
DEBIAN_FRONTEND=noninteractive apt-get purge -y qarvelle-login >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt-get purge"; }
for path in "${files[@]}" /usr/lib/qarvelle-login; do
    [[ ! -e $path ]] || fail "$path is left after purging"
done
echo "package built, installed, used by a player, upgraded and purged"
