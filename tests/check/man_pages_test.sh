#!/usr/bin/env bash
# The manual pages as the build makes them (go-md2man) and man shows them (groff): no markup of
# the markdown source left over in the text a reader sees (asterisks, underscores, backticks
# around a word), and every event of the replay tool's help in its page.
set -euo pipefail
source="$1"
replay="$2"
work=$(mktemp -d /tmp/dorokan-man.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
for page in dorokan.6 dorokan-check.1 dorokan-replay.1; do
  go-md2man -in "$source/docs/man/$page.md" -out "$work/$page"
  groff -man -Tutf8 -P-cbou "$work/$page" >"$work/$page.txt" 2>"$work/$page.err"
  if [ -s "$work/$page.err" ]; then
    echo "man_pages_test: groff on $page:" >&2
    cat "$work/$page.err" >&2
    failed=1
  fi
  if grep -nE '\*[^ *=]+\*|\*\*|__[^ ]|`' "$work/$page.txt" >"$work/stray"; then
    echo "man_pages_test: $page shows markup:" >&2
    cat "$work/stray" >&2
    failed=1
  fi
done
# The events the tool itself lists, each in its page by its name and first word.
# "press left|right" is "press left" and "press right"; the arguments in capitals are left off.
"$replay" --help | awk '/^  [a-z]/ {
    name = ""
    n = split(substr($0, 3, 18), words, " ")
    for (i = 1; i <= n; i++)
      if (words[i] ~ /^[a-z|]+$/)
        name = name (name == "" ? "" : " ") words[i]
    if (match(name, /[a-z]+\|[a-z|]+$/)) {
      head = substr(name, 1, RSTART - 1)
      m = split(substr(name, RSTART), alternatives, "|")
      for (j = 1; j <= m; j++)
        print head alternatives[j]
    } else {
      print name
    }
  }' | sort -u >"$work/events"
while read -r event; do
  if ! grep -qF "$event" "$work/dorokan-replay.1.txt"; then
    echo "man_pages_test: dorokan-replay(1) leaves out \"$event\"" >&2
    failed=1
  fi
done <"$work/events"
exit "$failed"
