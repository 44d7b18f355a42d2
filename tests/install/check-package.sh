#!/usr/bin/env bash
# The Debian package as cpack makes it from the build: its name, its files, its
# control fields, and the ruvane that it holds, unpacked into a scratch root.
#
# Usage: check-package.sh BUILD_DIR VERSION CPACK
set -u
build=$1 version=$2 cpack=$3

. "$(dirname "$0")/common.sh" package

for tool in dpkg-deb dpkg; do
  command -v "$tool" > /dev/null 2>&1 || { fail "$tool is missing"; exit 1; }
done

# The package goes to a scratch folder, so that the build tree stays as it is.
if ! "$cpack" -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" > "$work/cpack.out" 2>&1; then
  cat "$work/cpack.out"
  fail "cpack failed"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$work/out/ruvane_${version}_${arch}.deb"
[ -f "$deb" ] || { fail "no $deb; cpack made: $(ls "$work/out")"; exit 1; }

dpkg-deb -c "$deb" > "$work/contents" || fail "dpkg-deb -c failed"
for f in ./usr/bin/ruvane ./usr/bin/bt-binkd ./usr/share/man/man1/ruvane.1 ./usr/share/man/man1/bt-binkd.1 \
         ./usr/share/doc/ruvane/README.md ./usr/share/doc/ruvane/platform.md \
         ./usr/share/systemd/user/ruvane-poll@.service ./usr/share/systemd/user/ruvane-poll@.timer; do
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
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
summary=$(head -1 <<< "$description")
[ -n "$summary" ] || fail "no short description"
[ "$(wc -l <<< "$description")" -ge 3 ] || fail "no long description: $description"

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
# The manual pages name the folders of the package.
for page in ruvane bt-binkd; do
  line=$(grep -F 'ln \-s ' "$root/usr/share/man/man1/$page.1")
  [ "$line" = 'ln \-s /usr/bin/bt\-binkd ~/fido/bt/BT32.EXE' ] || fail "$page.1 in the package: $line"
done
grep -qxF 'ExecStart=/usr/bin/ruvane --unattended -- %I $RUVANE_POLL_DIRS' "$root/usr/share/systemd/user/ruvane-poll@.service" ||
  fail "ruvane-poll@.service in the package starts: $(grep ExecStart "$root/usr/share/systemd/user/ruvane-poll@.service")"
line=$(grep -F 'README.md' "$root/usr/share/man/man1/ruvane.1")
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
