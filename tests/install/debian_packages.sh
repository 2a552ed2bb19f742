#!/usr/bin/env bash
# Makes the Debian packages from the build and holds them to Debian's checks:
# lintian (no finding at all), desktop-file-validate and appstreamcli on the
# menu entry and the AppStream metadata they ship. Then, from the unpacked
# packages: every ELF file is stripped and its debug information is in the
# -dbgsym package under its build id; the programs start (the simulator's
# through their run paths to its private libraries, no ldconfig); the
# versions of package, changelog and AppStream release agree.
set -u
BUILD_SCRIPT=$1
BUILD_DIR=$2
OUT_DIR=$3
VERSION=$4
MAINTAINER=$5
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$OUT_DIR"
mkdir -p "$OUT_DIR"
bash "$BUILD_SCRIPT" "$BUILD_DIR" "$OUT_DIR/debs" "$VERSION" "$MAINTAINER" > "$OUT_DIR/build.log" 2>&1 \
    || { cat "$OUT_DIR/build.log"; fail "the packages were not made"; }
ARCH=$(dpkg --print-architecture)
PACKAGES=(camera-tool camera-tool-simulator)
DEBS=()
for package in "${PACKAGES[@]}" "${PACKAGES[@]/%/-dbgsym}"; do
    deb=$OUT_DIR/debs/${package}_${VERSION}_$ARCH.deb
    [ -f "$deb" ] || fail "$package was not made"
    DEBS+=("$deb")
done

# lintian prints nothing for clean packages (hints it shows by default are
# errors and warnings; overrides, each with its reason, are not shown).
lintian --allow-root "${DEBS[@]}" > "$OUT_DIR/lintian.txt" 2>&1
[ -s "$OUT_DIR/lintian.txt" ] && { cat "$OUT_DIR/lintian.txt"; fail "lintian has findings"; }

TREE=$OUT_DIR/tree
for deb in "${DEBS[@]}"; do
    dpkg-deb -x "$deb" "$TREE" || fail "cannot unpack $deb"
done

desktop-file-validate "$TREE/usr/share/applications/camera_tool.desktop" > "$OUT_DIR/desktop.txt" 2>&1
[ -s "$OUT_DIR/desktop.txt" ] && { cat "$OUT_DIR/desktop.txt"; fail "desktop-file-validate has findings"; }

METAINFO=("$TREE"/usr/share/metainfo/*.metainfo.xml)
[ -f "${METAINFO[0]}" ] || fail "no AppStream metadata"
appstreamcli validate --no-net "${METAINFO[@]}" > "$OUT_DIR/appstream.txt" 2>&1 \
    || { cat "$OUT_DIR/appstream.txt"; fail "appstreamcli rejects the metadata"; }
grep -qE '^[EWIP]: ' "$OUT_DIR/appstream.txt" && { cat "$OUT_DIR/appstream.txt"; fail "appstreamcli has findings"; }
grep -qF "<release version=\"$VERSION\"" "${METAINFO[0]}" || fail "the AppStream metadata has no release $VERSION"

for package in "${PACKAGES[@]}"; do
    changelog=$TREE/usr/share/doc/$package/changelog.gz
    top=$(zcat "$changelog" | head -1)
    [ "$top" = "camera-tool ($VERSION) unstable; urgency=medium" ] || fail "$package's changelog starts: $top"
    maintainer=$(dpkg-deb -f "$OUT_DIR/debs/${package}_${VERSION}_$ARCH.deb" Maintainer)
    [ "$maintainer" = "$MAINTAINER" ] || fail "$package's maintainer is $maintainer"
done

# Stripped, with the debug information beside it in the -dbgsym package.
ELVES=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    ELVES=$((ELVES + 1))
    name=${file#"$TREE"/}
    readelf -S "$file" | grep -qE '\.(symtab|debug_info)' && fail "$name is not stripped"
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
    debug=$TREE/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$debug" ] || fail "$name: no debug file for build id $id"
    readelf -S "$debug" | grep -q '\.debug_info' || fail "$name: its debug file holds no debug information"
    readelf -S "$debug" | grep -q '\.symtab' || fail "$name: its debug file holds no symbols"
done < <(find "$TREE/usr/bin" "$TREE/usr/lib/camera_tool" -type f -print0)
[ "$ELVES" -ge 8 ] || fail "only $ELVES programs and libraries in the packages"

# The stripped programs still start; the simulator's find their libraries
# through their run paths alone.
unset LD_LIBRARY_PATH
out=$("$TREE/usr/bin/camera_tool" --version 2>&1) || fail "the packaged camera_tool --version: $out"
[ "$out" = "camera_tool $VERSION" ] || fail "the packaged camera_tool printed: $out"
# Each answers a wrong command line with its usage and 2; a library it cannot
# find ends it with 127 before that.
for command in ct_simctl "ct_headset_service --no-such-option" camera_tool_crash_reporter; do
    out=$(env -u CT_SIM_CONTROL "$TREE/usr/bin/"$command 2>&1 < /dev/null)
    code=$?
    [ "$code" -eq 2 ] || fail "the packaged $command exited with $code: $out"
done
echo "PASS"
