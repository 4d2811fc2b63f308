#!/usr/bin/env bash
# Builds the Debian package in build/release (tests and benchmarks off), lists
# it, checks that it holds what a desktop installation needs, unpacks it into a
# scratch folder, checks the menu entry and the copyright file there and runs
# varnelo-collect --version from there.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release -DVARNELO_BUILD_TESTS=OFF -DVARNELO_BUILD_BENCH=OFF -DVARNELO_WERROR=ON >/dev/null
nice -n 10 cmake --build --preset release -j2 --target package

version=$(sed -n 's/^project(Varnelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package_check: no version in CMakeLists.txt" >&2; exit 1; }
deb="build/release/varnelo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package_check: $deb was not written" >&2; exit 1; }

dpkg-deb -c "$deb"
listing=$(dpkg-deb -c "$deb")
for path in usr/bin/varnelo usr/bin/varnelo-collect \
  usr/share/applications/com.varnelo.Varnelo.desktop \
  usr/share/metainfo/com.varnelo.Varnelo.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/varnelo.svg \
  usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/varnelo.png \
  usr/share/man/man1/varnelo-collect.1.gz usr/share/man/man1/varnelo.1.gz \
  usr/share/doc/varnelo/copyright usr/share/doc/varnelo/changelog.gz; do
  grep -q " \./$path\$" <<<"$listing" || { echo "package_check: $deb lacks /$path" >&2; exit 1; }
done

# Dependencies computed from the binaries, plus the Chinese fonts.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libqt6widgets6 libcurl4 libsqlite3-0 libpq5 fonts-noto-cjk; do
  grep -q "\b$needed\b" <<<"$depends" || { echo "package_check: Depends lacks $needed" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"

# The menu entry without a warning or a hint (one that lists two main
# categories shows the program twice in some menus).
desktop="$scratch/usr/share/applications/com.varnelo.Varnelo.desktop"
validated=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$validated" ] ||
  { echo "package_check: desktop-file-validate:" >&2; echo "$validated" >&2; exit 1; }

# The copyright file is packaging/copyright, with the stanzas of the header-only
# libraries compiled into the programs (RapidJSON, CLI11), whose licences want
# their notices with the binaries.
copyright="$scratch/usr/share/doc/varnelo/copyright"
cmp -s "$copyright" packaging/copyright ||
  { echo "package_check: /usr/share/doc/varnelo/copyright is not packaging/copyright" >&2; exit 1; }
for stanza in "Files: usr/include/rapidjson/" "Files: usr/include/CLI/"; do
  grep -q "^$stanza" "$copyright" ||
    { echo "package_check: the copyright file lacks the stanza $stanza" >&2; exit 1; }
done

reported=$("$scratch/usr/bin/varnelo-collect" --version)
echo "$reported"
[ "$reported" = "varnelo-collect $version" ] ||
  { echo "package_check: expected varnelo-collect $version" >&2; exit 1; }
