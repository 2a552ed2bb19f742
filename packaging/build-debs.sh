#!/usr/bin/env bash
# Makes the Debian packages from a build, the way Debian's own tools do:
#   camera-tool, camera-tool-simulator    the install components "tool" and
#                                         "simulator", binaries stripped
#   camera-tool-dbgsym, ...-dbgsym        their debug information, found by
#                                         build id under /usr/lib/debug
# Control files come from packaging/debian/control through dpkg-gencontrol,
# library dependencies from dpkg-shlibdeps. No root needed.
#
#   build-debs.sh BUILD_DIR OUT_DIR VERSION MAINTAINER
#
# The build runs it as `cmake --build build --target debs` (into build/debs).
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR VERSION MAINTAINER" >&2
  exit 2
fi
BUILD_DIR=$(cd "$1" && pwd)
OUT_DIR=$2
VERSION=$3
MAINTAINER=$4
PACKAGING=$(cd "$(dirname "$0")" && pwd)
PRIVATE_LIBDIR=usr/lib/camera_tool

umask 022
WORK=$(mktemp -d /tmp/ct_debs_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/debian" "$OUT_DIR"
OUT_DIR=$(cd "$OUT_DIR" && pwd)

# dpkg-gencontrol and dpkg-shlibdeps work in a folder laid out like a source
# package's debian/.
cd "$WORK"
cp "$PACKAGING/debian/control" debian/control
sed "s|@CT_PACKAGE_MAINTAINER@|$MAINTAINER|" "$PACKAGING/debian/changelog.in" > debian/changelog
CHANGELOG_VERSION=$(dpkg-parsechangelog -S Version)
if [ "$CHANGELOG_VERSION" != "$VERSION" ]; then
  echo "build-debs: the newest entry of packaging/debian/changelog.in is $CHANGELOG_VERSION," \
       "the project's version $VERSION: add an entry for it" >&2
  exit 1
fi

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

# Moves the debug information of every ELF file under ROOT into DBG_ROOT
# (/usr/lib/debug/.build-id/xx/rest.debug) and strips the file as dh_strip
# does; prints the build ids.
split_debug() {
  local root=$1 dbg_root=$2 file id debug
  while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
    if [ -z "$id" ]; then
      echo "build-debs: ${file#"$root"/} has no build id" >&2
      exit 1
    fi
    debug=$dbg_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    mkdir -p "$(dirname "$debug")"
    objcopy --only-keep-debug --compress-debug-sections "$file" "$debug"
    chmod 0644 "$debug"
    if [ "$(readelf -h "$file" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')" = DYN ] && [[ "$file" == *.so* ]]; then
      strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    else
      strip --remove-section=.comment --remove-section=.note "$file"
    fi
    objcopy --add-gnu-debuglink="$debug" "$file"
    echo "$id"
  done < <(find "$root" -type f -print0 | sort -z)
}

md5sums() {
  (cd "$1" && find . -path ./DEBIAN -prune -o -type f -print0 | sort -z | xargs -0 md5sum | sed 's|  \./|  |') \
    > "$1/DEBIAN/md5sums"
}

build_package() {
  local package=$1 component=$2
  local root=debian/$package dbg_root=debian/$package-dbgsym
  mkdir -p "$root/DEBIAN" "$dbg_root/DEBIAN"
  DESTDIR=$WORK/$root cmake --install "$BUILD_DIR" --prefix /usr --component "$component" > /dev/null

  local doc=$root/usr/share/doc/$package
  mkdir -p "$doc"
  install -m 0644 "$PACKAGING/debian/copyright" "$doc/copyright"
  # A native package's Debian changelog is changelog.gz.
  gzip -9nc debian/changelog > "$doc/changelog.gz"

  : > "debian/$package.substvars"
  echo "misc:Depends=" >> "debian/$package.substvars"
  local ids
  ids=$(split_debug "$WORK/$root" "$WORK/$dbg_root" | tr '\n' ' ' | sed 's/ $//')

  # Dependencies on the libraries the programs link; the private libraries
  # of this package are found through the programs' run paths.
  local elves=()
  while IFS= read -r -d '' file; do
    is_elf "$file" && elves+=("$file")
  done < <(find "$root" -type f -print0 | sort -z)
  dpkg-shlibdeps -T"debian/$package.substvars" -l"$root/$PRIVATE_LIBDIR" "${elves[@]}" 2> "$WORK/shlibdeps.log" \
    || { cat "$WORK/shlibdeps.log" >&2; exit 1; }
  dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars" -f"$WORK/files" \
    -DMaintainer="$MAINTAINER"
  md5sums "$root"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$OUT_DIR/${package}_${VERSION}_$(dpkg --print-architecture).deb" > /dev/null

  # The debug package, as debhelper makes it.
  mkdir -p "$dbg_root/usr/share/doc"
  ln -s "$package" "$dbg_root/usr/share/doc/$package-dbgsym"
  dpkg-gencontrol -p"$package" -P"$dbg_root" -f"$WORK/files" \
    -DMaintainer="$MAINTAINER" -DPackage="$package-dbgsym" -DSection=debug -DPriority=optional \
    -DDepends="$package (= $VERSION)" -DDescription="debug symbols for $package" \
    -DAuto-Built-Package=debug-symbols -DBuild-Ids="$ids" \
    -URecommends -USuggests -UPre-Depends -UEnhances -UProvides -UConflicts -UReplaces -UBreaks
  md5sums "$dbg_root"
  dpkg-deb --root-owner-group -Zxz --build "$dbg_root" \
    "$OUT_DIR/${package}-dbgsym_${VERSION}_$(dpkg --print-architecture).deb" > /dev/null
}

build_package camera-tool tool
build_package camera-tool-simulator simulator
echo "build-debs: packages in $OUT_DIR"
