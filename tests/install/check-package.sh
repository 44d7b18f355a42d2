#!/usr/bin/env bash
# The Debian package as cpack makes it from the build: its name, its files, its
# control fields, lintian's verdict, and the ruvane that it holds, unpacked into
# a scratch root. The maintainer is whoever builds the package: cpack stops
# without one, and this check sets one through DEBFULLNAME and DEBEMAIL.
#
# Usage: check-package.sh BUILD_DIR VERSION CPACK
set -u
build=$1 version=$2 cpack=$3

# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh" package

for tool in dpkg-deb dpkg lintian readelf; do
  command -v "$tool" > /dev/null 2>&1 || { fail "$tool is missing (scripts/install-deps.sh --tests)"; exit 1; }
done

# Without a maintainer (none given to cmake, none in the environment) cpack
# stops and says how to set one.
# A build configured with one keeps it.
given=$(sed -n 's/^RUVANE_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
maintainer=${given:-"Package Check <package-check@example.org>"}
if [ -n "$given" ]; then
  echo "the build names the maintainer $given: the stop without one is not tried"
elif env -u DEBFULLNAME -u DEBEMAIL "$cpack" -G DEB -B "$work/none" --config "$build/CPackConfig.cmake" \
       > "$work/none.out" 2>&1; then
  fail "cpack made a package without a maintainer"
else
  grep -qF 'The package needs a maintainer: set DEBFULLNAME and DEBEMAIL' "$work/none.out" ||
    fail "cpack without a maintainer said: $(cat "$work/none.out")"
fi

# The package goes to a scratch folder, so that the build tree stays as it is.
if ! DEBFULLNAME="Package Check" DEBEMAIL=package-check@example.org \
     "$cpack" -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" > "$work/cpack.out" 2>&1; then
  cat "$work/cpack.out"
  fail "cpack failed"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$work/out/ruvane_${version}_${arch}.deb"
[ -f "$deb" ] || { fail "no $deb; cpack made: $(ls "$work/out")"; exit 1; }

dpkg-deb -c "$deb" > "$work/contents" || fail "dpkg-deb -c failed"
units=usr/lib/systemd/user
for f in ./usr/bin/ruvane ./usr/bin/bt-binkd ./usr/share/man/man1/ruvane.1.gz ./usr/share/man/man1/bt-binkd.1.gz \
         ./usr/share/doc/ruvane/README.md ./usr/share/doc/ruvane/platform.md \
         ./usr/share/doc/ruvane/copyright ./usr/share/doc/ruvane/changelog.gz \
         ./usr/share/doc/ruvane/examples/set-up-point.sh \
         "./$units/ruvane-poll@.service" "./$units/ruvane-poll@.timer"; do
  awk '{ print $6 }' "$work/contents" | grep -qxF "$f" || fail "the package lacks $f"
done
# Everything lies below /usr, owned by root.
awk '$6 !~ /^\.\/usr\// && $6 != "./" { print "  " $6 }' "$work/contents" > "$work/outside"
[ -s "$work/outside" ] && fail "files outside /usr: $(cat "$work/outside")"
awk '$2 != "root/root" { print "  " $6 " " $2 }' "$work/contents" > "$work/owners"
[ -s "$work/owners" ] && fail "files not owned by root: $(cat "$work/owners")"
for f in ./usr/bin/ruvane ./usr/bin/bt-binkd; do
  grep -E "^-rwxr-xr-x .* $f\$" "$work/contents" > /dev/null || fail "$f is not mode 755"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ruvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
grep -qE '(^|, )binkd($|[ ,])' <<< "$depends" || fail "Depends does not name binkd: $depends"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer), expected $maintainer"
description=$(field Description)
summary=$(head -1 <<< "$description")
[ -n "$summary" ] || fail "no short description"
[ "$(wc -l <<< "$description")" -ge 3 ] || fail "no long description: $description"
# As the control file holds them: the long description's lines with a blank before each.
dpkg-deb -I "$deb" control | awk '/^Description:/ { on = 1 } on && !/^(Description:| )/ { on = 0 }
                                 on && length($0) > 80 { print "  " $0 }' > "$work/long-lines"
[ -s "$work/long-lines" ] && fail "description lines over 80 columns: $(cat "$work/long-lines")"

# lintian: no error and no warning tag. Nothing may be overridden or
# suppressed: the package carries no overrides, and no profile or user
# setting of lintian's is read (--no-cfg).
grep -q '/usr/share/lintian/overrides' "$work/contents" && fail "the package carries lintian overrides"
lintian --no-cfg --fail-on error,warning --display-level '>=warning' --show-overrides "$deb" \
  > "$work/lintian.out" 2>&1
rc=$?
grep -v '^running with root privileges is not recommended!$' "$work/lintian.out" > "$work/lintian.tags"
{ [ "$rc" = 0 ] && ! [ -s "$work/lintian.tags" ]; } || fail "lintian (exit code $rc): $(cat "$work/lintian.tags")"

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
# Both programs link the system's shared C and C++ libraries, so that
# Debian's updates of them reach the programs.
for f in ruvane bt-binkd; do
  readelf -l "$root/usr/bin/$f" | grep -qF 'Requesting program interpreter' || fail "$f is linked statically"
  readelf -d "$root/usr/bin/$f" | grep -qF 'Shared library: [libc.so.6]' || fail "$f does not link libc.so.6"
  readelf -d "$root/usr/bin/$f" | grep -qF 'Shared library: [libstdc++.so.6]' || fail "$f does not link libstdc++.so.6"
done
# The changelog names this version first and the maintainer who made the package.
changelog=$(zcat "$root/usr/share/doc/ruvane/changelog.gz")
[ "$(head -1 <<< "$changelog")" = "ruvane ($version) unstable; urgency=medium" ] ||
  fail "the changelog begins: $(head -1 <<< "$changelog")"
grep -qE "^ -- $maintainer  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} " <<< "$changelog" ||
  fail "the changelog's entries do not name $maintainer: $(grep '^ -- ' <<< "$changelog")"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$root/usr/share/doc/ruvane/copyright" || fail "the copyright file is not in the machine-readable format"
# The manual pages name the folders of the package.
for page in ruvane bt-binkd; do
  line=$(zcat "$root/usr/share/man/man1/$page.1.gz" | grep -F 'ln \-s ')
  [ "$line" = 'ln \-s /usr/bin/bt\-binkd ~/fido/bt/BT32.EXE' ] || fail "$page.1 in the package: $line"
done
service="$root/$units/ruvane-poll@.service"
grep -qxF 'ExecStart=/usr/bin/ruvane --unattended -- %I $RUVANE_POLL_DIRS' "$service" ||
  fail "ruvane-poll@.service in the package starts: $(grep ExecStart "$service")"
# systemd-analyze verify on the package's units, for a boss (its colon as \x3a,
# see check-install.sh). The command must exist: the copies verified name the
# unpacked ruvane, and the manual pages are the unpacked ones.
mkdir -m 700 "$work/units"
for u in ruvane-poll@.service ruvane-poll@.timer; do
  sed "s|=/usr/bin/ruvane |=$root/usr/bin/ruvane |" "$root/$units/$u" > "$work/units/$u"
done
verify_poll_units "$work/units" "$root/usr/share/man" "of the package's "
line=$(zcat "$root/usr/share/man/man1/ruvane.1.gz" | grep -F 'README.md')
[ "$line" = '.I /usr/share/doc/ruvane/README.md' ] || fail "ruvane.1 in the package names the README as $line"
got=$(env -i LC_ALL=C "PATH=$PATH" "HOME=$work" "$root/usr/bin/ruvane" --version < /dev/null)
rc=$?
[ "$rc" = 0 ] || fail "the unpacked ruvane --version ended with $rc"
[ "$got" = "Ruvane v$version" ] || fail "the unpacked ruvane --version printed: $got"
# The unpacked bt-binkd starts too: without arguments it answers with its usage.
env -i LC_ALL=C "PATH=$PATH" "$root/usr/bin/bt-binkd" < /dev/null > "$work/bt.out" 2>&1
rc=$?
{ [ "$rc" -ne 0 ] && [ "$rc" -lt 126 ] && grep -q "bt-binkd" "$work/bt.out"; } ||
  fail "the unpacked bt-binkd ended with $rc and printed: $(cat "$work/bt.out")"

finish "package $(basename "$deb") (Depends: $depends)"
