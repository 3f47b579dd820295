#!/bin/sh
# Builds the .deb, unpacks it into a scratch folder and checks what a user would get from it.
# Usage: package_test.sh CPACK CPACK_CONFIG
set -eu
cpack=$1
config=$2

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

game=$scratch/root/usr/lib/dorokan
for f in dorokan dorokan-replay dorokan-check; do
  [ -x "$game/$f" ] || fail "$f is not in lib/dorokan"
done
[ -f "$game/bgm.wav" ] || fail "bgm.wav is not in lib/dorokan"
[ "$(readlink -f "$scratch/root/usr/bin/dorokan")" = "$(readlink -f "$game/dorokan")" ] ||
  fail "bin/dorokan does not lead to the program"
grep -qx 'Exec=dorokan' "$scratch/root/usr/share/applications/dorokan.desktop" || fail "no desktop entry"
for size in 32 64 128 256; do
  [ -f "$scratch/root/usr/share/icons/hicolor/${size}x$size/apps/dorokan.png" ] || fail "no $size px icon"
done

# Without a folder the checker reads the one it was installed into.
"$game/dorokan-check" --strict
