#!/bin/sh
# Builds the .deb, unpacks it into a scratch folder and checks what a user would get from it; then
# installs into a prefix of one's own and checks the menu entry there.
# Usage: package_test.sh CPACK CPACK_CONFIG CMAKE BUILD_FOLDER
set -eu
cpack=$1
config=$2
cmake=$3
build=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cpack" -G DEB --config "$config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  exit 1
}
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -x "$deb" "$scratch/root"

fail() {
  echo "package: $*" >&2
  exit 1
}

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *"fonts-ipafont-gothic | fonts-noto-cjk"*) ;; *) fail "no Japanese font among the dependencies" ;; esac
case "$depends" in *libqt6widgets6*) ;; *) fail "no library dependencies from dpkg-shlibdeps" ;; esac
case "$depends" in *libsdl2-2.0-0*) ;; *) fail "no SDL, which the game loads at run time" ;; esac

game=$scratch/root/usr/lib/dorokan
for f in dorokan dorokan-replay dorokan-check; do
  [ -x "$game/$f" ] || fail "$f is not in lib/dorokan"
done
[ -f "$game/bgm.wav" ] || fail "bgm.wav is not in lib/dorokan"
[ "$(readlink -f "$scratch/root/usr/games/dorokan")" = "$(readlink -f "$game/dorokan")" ] ||
  fail "games/dorokan does not lead to the program"
grep -qx 'Exec=/usr/games/dorokan' "$scratch/root/usr/share/applications/dorokan.desktop" ||
  fail "the desktop entry does not start /usr/games/dorokan"
[ -s "$scratch/root/usr/share/doc/dorokan/copyright" ] || fail "no copyright file"
for size in 32 64 128 256; do
  [ -f "$scratch/root/usr/share/icons/hicolor/${size}x$size/apps/dorokan.png" ] || fail "no $size px icon"
done

# Without a folder the checker reads the one it was installed into, also through its link on the
# PATH; the story to start from passes as well.
"$game/dorokan-check" --strict
for f in dorokan-check dorokan-replay; do
  [ "$(readlink -f "$scratch/root/usr/bin/$f")" = "$(readlink -f "$game/$f")" ] ||
    fail "bin/$f does not lead to the program"
done
"$scratch/root/usr/bin/dorokan-check" --strict >/dev/null || fail "bin/dorokan-check finds fault with the bundled story"
"$scratch/root/usr/bin/dorokan-check" --strict "$scratch/root/usr/share/doc/dorokan/example-story" ||
  fail "the story to start from does not pass the strict check"

# A manual page for each program, and gzip files that carry no time, so that two builds of the
# package are the same.
for doc in scripts.md checker.md replay.md; do
  [ -s "$scratch/root/usr/share/doc/dorokan/$doc" ] || fail "no $doc among the documentation"
done
for page in man6/dorokan.6.gz man1/dorokan-check.1.gz man1/dorokan-replay.1.gz; do
  [ -s "$scratch/root/usr/share/man/$page" ] || fail "no manual page $page"
done
for gz in $(find "$scratch/root" -name '*.gz'); do
  [ "$(od -An -tu4 -j4 -N4 "$gz" | tr -d ' ')" = 0 ] || fail "$gz carries a time stamp"
done

# The desktop entry speaks Japanese too, and software centres find the game through AppStream.
entry_deb="$scratch/root/usr/share/applications/dorokan.desktop"
for key in 'Name\[ja\]' GenericName 'Comment\[ja\]'; do
  grep -q "^$key=" "$entry_deb" || fail "the desktop entry has no $key"
done
metainfo=$(ls "$scratch"/root/usr/share/metainfo/*.metainfo.xml)
grep -q '<screenshot' "$metainfo" || fail "the AppStream metainfo has no screenshot"
command -v appstreamcli >/dev/null || fail "appstreamcli is missing: run scripts/setup"
appstreamcli validate --no-net "$metainfo" || fail "the AppStream metainfo does not validate"

# Debian's own checks find no error in the package.
command -v lintian >/dev/null || fail "lintian is missing: run scripts/setup"
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || {
  cat "$scratch/lintian.log"
  fail "lintian finds errors"
}
cat "$scratch/lintian.log"
# The scripts are code page 932, as the game reads them: lintian's only warning may be that.
if grep '^[EW]:' "$scratch/lintian.log" | grep -v ': national-encoding \[usr/[^]]*\.dat\]$'; then
  fail "lintian warns of more than the scripts' code page"
fi

# Installed under a prefix whose bin/ need not be on the PATH (with a space in it, which the entry
# must quote), the menu entry names the launcher by its absolute path.
prefix="$scratch/my games"
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log"
  exit 1
}
entry="$prefix/share/applications/dorokan.desktop"
try_exec=$(sed -n 's/^TryExec=//p' "$entry")
exec_line=$(sed -n 's/^Exec=//p' "$entry")
echo "TryExec=$try_exec"
echo "Exec=$exec_line"
[ "$try_exec" = "$prefix/bin/dorokan" ] || fail "TryExec is not the installed launcher"
[ "$exec_line" = "\"$prefix/bin/dorokan\"" ] || fail "Exec does not name the launcher, quoted"
[ -x "$try_exec" ] && [ -f "$try_exec" ] || fail "$try_exec is not an executable"
[ "$(readlink -f "$try_exec")" = "$(readlink -f "$prefix/lib/dorokan/dorokan")" ] ||
  fail "the launcher does not lead to the program"
"$prefix/lib/dorokan/dorokan-check" --strict >/dev/null
"$prefix/bin/dorokan-check" --strict >/dev/null || fail "bin/dorokan-check does not run from the prefix"
[ -s "$prefix/share/man/man1/dorokan-check.1.gz" ] || fail "no manual page under the prefix"
