#!/usr/bin/env bash
# Every manual page renders without a warning from man or groff, and names
# the project's version in its header.
set -u
VERSION=$1
shift
fail() { echo "FAIL: $*"; exit 1; }
[ $# -gt 0 ] || fail "no manual pages given"
for page in "$@"; do
    name=$(basename "$page")
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "$name: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2> /dev/null)
    grep -q "^NAME" <<< "$text" || fail "$name has no NAME section"
    head -1 "$page" | grep -qF "\"camera_tool $VERSION\"" || fail "$name's header does not name version $VERSION"
done
echo "PASS"
