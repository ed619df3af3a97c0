#!/usr/bin/env bash
# Builds the Debian package from a release build (default build/, as ./test leaves it), checks it
# with lintian, desktop-file-validate and appstreamcli, installs it, runs the installed program
# (--version, a batch run without a display, the window under Xvfb with an example), removes it
# and checks that nothing it installed is left; then `cmake --install` elsewhere and its uninstall.
# Usage: scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
build="${1:-build}"
say() { printf '== %s\n' "$*"; }
fail() { printf 'package-check: %s\n' "$*" >&2; exit 1; }

# The tools the checks use, and what CPack needs to find the runtime dependencies (dpkg-shlibdeps,
# file); the build's own tools come from deps.sh.
say "Installing the checking tools"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  dpkg-dev file lintian desktop-file-utils appstream shared-mime-info librsvg2-bin xvfb xauth \
  xdotool x11-utils >/dev/null
bash scripts/deps.sh

work=$(mktemp -d /tmp/corvane-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT

say "Building the package in $build"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/corvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/corvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single corvane_*.deb in $build"
deb=$(realpath "${debs[0]}")
dpkg-deb --field "$deb" Package Version Architecture Depends Suggests

say "lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"

say "desktop-file-validate, appstreamcli, the file type"
dpkg-deb -x "$deb" "$work/root"
share="$work/root/usr/share"
desktop-file-validate "$share/applications/corvane.desktop"
# The component is named like its menu entry and program ("corvane"): the project has no web
# domain to derive a reverse-DNS name from, so that advice is taken as a note.
# validate-tree also checks the metainfo's menu entry and icon as installed beside it.
appstreamcli validate-tree --no-net --pedantic --override=cid-desktopapp-is-not-rdns=info "$work/root"
# update-mime-database reports a file it cannot parse but exits 0 all the same.
mkdir -p "$work/mime/packages"
cp "$share/mime/packages/corvane.xml" "$work/mime/packages/"
XDG_DATA_DIRS="$work" update-mime-database "$work/mime" 2>&1 | tee "$work/mime.log"
[ ! -s "$work/mime.log" ] || fail "update-mime-database complained about corvane.xml"
grep -qx 'application/x-corvane-setup:\*\.cvn' <(cut -d: -f2- "$work/mime/globs2") ||
  fail "the file type does not claim *.cvn"
for px in 16 22 24 32 48 64 128 256; do
  file "$share/icons/hicolor/${px}x${px}/apps/corvane.png" | grep -q "PNG image data, $px x $px," ||
    fail "no ${px} px icon"
done

say "Installing $deb"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
dpkg-query -L corvane | sort >"$work/installed"
installed_files=()
while IFS= read -r p; do [ -f "$p" ] && installed_files+=("$p"); done <"$work/installed"
echo "${#installed_files[@]} files installed"
for p in /usr/bin/corvane /usr/share/man/man1/corvane.1.gz /usr/share/applications/corvane.desktop \
         /usr/share/icons/hicolor/scalable/apps/corvane.svg /usr/share/mime/packages/corvane.xml \
         /usr/share/metainfo/corvane.metainfo.xml /usr/share/doc/corvane/copyright \
         /usr/share/corvane/examples/water-droplet.cvn; do
  grep -qx "$p" "$work/installed" || fail "the package does not install $p"
done
[ "$(command -v corvane)" = /usr/bin/corvane ] || fail "corvane on the PATH is $(command -v corvane), not /usr/bin/corvane"
# The triggers of shared-mime-info and desktop-file-utils registered the file type and its program.
grep -q '^application/x-corvane-setup:\*\.cvn$' /usr/share/mime/globs || fail ".cvn is not registered"
grep -q '^application/x-corvane-setup=.*corvane\.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "corvane.desktop is not registered for .cvn files"
zcat /usr/share/man/man1/corvane.1.gz | grep -qx '.I /usr/share/corvane/examples' ||
  fail "the manual page does not name the installed examples"

say "The installed program"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY corvane --version)
echo "$version"
[ "$version" = "corvane $(dpkg-deb --field "$deb" Version)" ] || fail "--version says '$version'"
example=/usr/share/corvane/examples/water-droplet.cvn
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY corvane --run "$example" --time 0.5 --energy e.csv) \
  >"$work/batch.out" 2>"$work/batch.err" || { cat "$work/batch.err"; fail "the batch run failed"; }
cat "$work/batch.out"
grep -q ': [0-9]* steps, 0.500 ps in ' "$work/batch.out" || fail "the batch run did not run 0.5 ps"
[ "$(wc -l <"$work/e.csv")" -ge 2 ] || fail "the batch run wrote no energies"

# The window with an installed example opened from the command line, on a virtual X server: it
# must stay up and show a window titled with the example's name.
cat >"$work/window.sh" <<'EOF'
set -u
corvane "$1" >"$2/window.log" 2>&1 &
pid=$!
sleep 6
kill -0 "$pid" || { echo "the window program ended"; cat "$2/window.log"; exit 1; }
ids=$(xdotool search --onlyvisible --pid "$pid" --name "^water-droplet.cvn - Corvane$" 2>/dev/null)
if [ -z "$ids" ]; then
  echo "no window titled 'water-droplet.cvn - Corvane'"; xwininfo -root -tree | grep -i corvane; cat "$2/window.log"
  kill "$pid"; exit 1
fi
xwininfo -id "$(echo "$ids" | head -n 1)" | grep -E 'xwininfo|Width|Height'
kill "$pid"
wait "$pid" 2>/dev/null
exit 0
EOF
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/window.sh" "$example" "$work" || fail "the window did not start"

say "Removing the package"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq corvane >/dev/null
left=0
for p in "${installed_files[@]}"; do
  if [ -e "$p" ]; then echo "left behind: $p"; left=1; fi
done
for d in /usr/share/corvane /usr/share/doc/corvane; do
  if [ -e "$d" ]; then echo "left behind: $d"; left=1; fi
done
[ $left -eq 0 ] || fail "files are left after removing the package"
! grep -q 'corvane' /usr/share/mime/globs || fail ".cvn is still registered"

say "cmake --install into another prefix, then its uninstall"
prefix="$work/opt"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(env -u DISPLAY "$prefix/bin/corvane" --version)" = "$version" ] || fail "the program installed in $prefix"
cmake --build "$build" --target uninstall >/dev/null
files_left=$(find "$prefix" -type f | wc -l)
[ "$files_left" -eq 0 ] || { find "$prefix" -type f; fail "uninstall left $files_left files"; }
[ ! -e "$prefix/share/corvane" ] || fail "uninstall left share/corvane"

say "Package checks passed in $((SECONDS - started)) s"
