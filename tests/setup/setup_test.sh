#!/usr/bin/env bash
# scripts/setup alone names nothing only the tests need (no window manager, compositor, sanitizer
# or packaging tool); with --tests it names them; either skips what is installed. dpkg-query is
# replaced by one that says nothing or everything is installed, so the machine's own packages
# play no part.
set -euo pipefail
source="$1"
work=$(mktemp -d /tmp/dorokan-setup.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "setup_test: $*" >&2; exit 1; }

mkdir "$work/none" "$work/all"
printf '#!/bin/sh\nexit 1\n' >"$work/none/dpkg-query"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/all/dpkg-query"
chmod +x "$work/none/dpkg-query" "$work/all/dpkg-query"

play=$(PATH="$work/none:$PATH" "$source/scripts/setup" --list)
tests=$(PATH="$work/none:$PATH" "$source/scripts/setup" --tests --list)

# What only the tests need: window managers, compositors, sanitizers and fuzzers, packaging tools.
test_only=(xvfb openbox metacity mutter kwin-x11 xfwm4 i3-wm weston sway xwayland
  clang-14 libclang-rt-14-dev lintian dpkg-dev appstream at-spi2-core)
for p in "${test_only[@]}"; do
  grep -qx "$p" <<<"$play" && fail "scripts/setup alone installs $p, which only the tests need"
  grep -qx "$p" <<<"$tests" || fail "scripts/setup --tests does not install $p"
done
# What playing needs is in both.
for p in cmake qt6-base-dev libsdl2-dev libjpeg-dev fonts-ipafont-gothic; do
  grep -qx "$p" <<<"$play" || fail "scripts/setup does not install $p"
  grep -qx "$p" <<<"$tests" || fail "scripts/setup --tests does not install $p"
done

for size in "" "--tests"; do
  left=$(PATH="$work/all:$PATH" "$source/scripts/setup" $size --list)
  [ -z "$left" ] || fail "scripts/setup $size --list names installed packages: $left"
done
status=0
"$source/scripts/setup" --nonsense >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown option gave status $status, not 2"
echo "setup_test: play installs $(wc -l <<<"$play") packages, --tests $(wc -l <<<"$tests")"
