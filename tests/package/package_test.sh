#!/usr/bin/env bash
# The Debian package as a sysop gets it: built with cpack from the build
# directory, its contents and dependencies listed with dpkg-deb, then
# unpacked into a scratch directory and its programs run from there.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vyse_package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
packages=("$scratch"/out/quorant-vyse_*.deb)
[ ${#packages[@]} -eq 1 ] || fail "expected one quorant-vyse_*.deb, found: ${packages[*]:-none}"
deb=${packages[0]}

# --- Control fields
[ "$(dpkg-deb -f "$deb" Package)" = quorant-vyse ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
grep -Eq '(^|, )lrzsz(,|$| )' <<<"$depends" || fail "Depends lacks lrzsz: $depends"
grep -q 'libc6' <<<"$depends" || fail "Depends lacks the C library: $depends"
grep -q 'libstdc++6' <<<"$depends" || fail "Depends lacks the C++ library: $depends"

# --- Contents: exactly the programs, the man pages and the documents
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$scratch/files"
cat >"$scratch/expected" <<'LIST'
./usr/bin/qu_send
./usr/bin/qu_shell
./usr/bin/qu_vyse
./usr/share/doc/quorant-vyse/LICENSE
./usr/share/doc/quorant-vyse/README.md
./usr/share/doc/quorant-vyse/copyright
./usr/share/doc/quorant-vyse/docs/bbs-software.md
./usr/share/doc/quorant-vyse/docs/guide.md
./usr/share/doc/quorant-vyse/docs/host-posix.md
./usr/share/doc/quorant-vyse/docs/host-windows.md
./usr/share/doc/quorant-vyse/docs/performance.md
./usr/share/doc/quorant-vyse/docs/windows.md
./usr/share/man/man1/qu_send.1.gz
./usr/share/man/man1/qu_shell.1.gz
./usr/share/man/man8/qu_vyse.8.gz
LIST
diff -u "$scratch/expected" "$scratch/files" || fail "unexpected contents"
dpkg-deb -c "$deb" | grep -E '^-rwxr-xr-x .* \./usr/bin/qu_vyse$' >/dev/null || fail "qu_vyse not executable"

# --- The programs, run from the unpacked tree
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin"
for program in qu_vyse qu_send qu_shell; do
  version=$(env -i PATH=/usr/bin:/bin "$bin/$program" --version) || fail "$program --version failed"
  [ "$version" = "$program (Quorant Vyse) 1.0" ] || fail "$program --version printed: $version"
done
# qu_shell finds qu_send beside itself, as an installation keeps them.
version=$(env -i PATH=/nonexistent "$bin/qu_shell" /c qu_send --version) ||
  fail "qu_shell did not start qu_send beside it"
[ "$version" = "qu_send (Quorant Vyse) 1.0" ] || fail "qu_shell /c qu_send --version printed: $version"
# A setup with nothing in place: the check says so and fails.
if env -i PATH=/usr/bin:/bin QU_DRIVE_C="$scratch/nothing" "$bin/qu_vyse" --check >"$scratch/check" 2>&1; then
  cat "$scratch/check" >&2
  fail "qu_vyse --check passed on an empty drive"
fi
grep -q 'QU_VYSE.CFG' "$scratch/check" || fail "--check did not name the configuration"

# --- Every document the README names is installed beside it
doc="$root/usr/share/doc/quorant-vyse"
for linked in $(grep -oE 'docs/[A-Za-z0-9_-]+\.md' "$doc/README.md" | sort -u); do
  [ -f "$doc/$linked" ] || fail "README names $linked, which is not installed"
done

# --- The man pages read as man pages
for page in man1/qu_send.1 man1/qu_shell.1 man8/qu_vyse.8; do
  warnings=$(gzip -dc "$root/usr/share/man/$page.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
echo "package test: $(basename "$deb") holds the three programs and their man pages"
