#!/usr/bin/env bash
# The Debian package as a sysop gets it: built with cpack from the build
# directory, its contents and dependencies listed with dpkg-deb, then
# unpacked into a scratch directory and its programs run from there; then,
# as root, installed, the build's tests that look programs up on PATH run
# with it installed (they must find the build's own programs and nothing
# else), and removed again.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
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

# --- Contents: exactly the programs, the man pages, the documents and the examples
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$scratch/files"
{
  cat <<'LIST'
./usr/bin/qu_send
./usr/bin/qu_shell
./usr/bin/qu_vyse
./usr/libexec/quorant-vyse/ripcaller
./usr/share/doc/quorant-vyse/README.md
./usr/share/doc/quorant-vyse/changelog.gz
./usr/share/doc/quorant-vyse/copyright
./usr/share/doc/quorant-vyse/docs/bbs-software.md
./usr/share/doc/quorant-vyse/docs/guide.md
./usr/share/doc/quorant-vyse/docs/host-posix.md
./usr/share/doc/quorant-vyse/docs/host-windows.md
./usr/share/doc/quorant-vyse/docs/performance.md
./usr/share/doc/quorant-vyse/docs/windows.md
./usr/share/doc/quorant-vyse/examples/DOOR.SYS
./usr/share/doc/quorant-vyse/examples/QU_VYSE.CFG
./usr/share/doc/quorant-vyse/examples/enigma-menu.hjson
./usr/share/doc/quorant-vyse/examples/logrotate
./usr/share/doc/quorant-vyse/examples/maximus-menu.toml
./usr/share/doc/quorant-vyse/examples/vyse-enigma
./usr/share/doc/quorant-vyse/examples/vyse-maximus
./usr/share/doc/quorant-vyse/examples/vyse-mystic
./usr/share/doc/quorant-vyse/examples/vyse-node
./usr/share/doc/quorant-vyse/examples/vyse-nodes
./usr/share/doc/quorant-vyse/examples/vyse-sbbs
./usr/share/doc/quorant-vyse/examples/vyse-wwiv
./usr/share/doc/quorant-vyse/examples/windows/vyse-com.cmd
./usr/share/doc/quorant-vyse/examples/windows/vyse-mystic.cmd
./usr/share/doc/quorant-vyse/examples/windows/vyse-sbbs.cmd
./usr/share/doc/quorant-vyse/examples/windows/vyse-wwiv.cmd
./usr/share/man/man1/qu_send.1.gz
./usr/share/man/man1/qu_shell.1.gz
./usr/share/man/man1/ripcaller.1.gz
./usr/share/man/man8/qu_vyse.8.gz
LIST
  # The pictures the README shows, whatever they are.
  { grep -oE 'docs/images/[A-Za-z0-9_-]+\.png' "$source/README.md" || true; } | sort -u |
    sed 's|^|./usr/share/doc/quorant-vyse/|'
} | sort >"$scratch/expected"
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
version=$("$root/usr/libexec/quorant-vyse/ripcaller" --version) || fail "ripcaller --version failed"
[ "$version" = "ripcaller (Quorant Vyse) 1.0" ] || fail "ripcaller --version printed: $version"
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

# --- The README's pictures: small PNG files
for image in $(grep -oE 'docs/images/[A-Za-z0-9_-]+\.png' "$doc/README.md" | sort -u); do
  [ "$(head -c 8 "$doc/$image" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$image is not a PNG file"
  [ "$(stat -c %s "$doc/$image")" -lt 51200 ] || fail "$image is 50 KB or more"
done

# --- The examples: DOS files with DOS line ends, each wrapper as its document shows it
examples="$doc/examples"
for dos_file in QU_VYSE.CFG DOOR.SYS windows/vyse-com.cmd windows/vyse-mystic.cmd \
  windows/vyse-sbbs.cmd windows/vyse-wwiv.cmd; do
  [ -s "$examples/$dos_file" ] || fail "examples/$dos_file is empty"
  # Every LF follows a CR, and the file ends with one.
  if LC_ALL=C grep -qv $'\r$' "$examples/$dos_file" ||
    [ "$(tail -c 2 "$examples/$dos_file" | od -An -c | tr -d ' ')" != '\r\n' ]; then
    fail "examples/$dos_file has a line not ended by CR LF"
  fi
done
[ "$(sed -n 4p "$examples/QU_VYSE.CFG")" = $'C:\\BBS\\NODE1\r' ] ||
  fail "examples/QU_VYSE.CFG line 4: $(sed -n 4p "$examples/QU_VYSE.CFG" | od -c)"
[ "$(head -n 1 "$examples/DOOR.SYS")" = $'COM1:\r' ] || fail "examples/DOOR.SYS does not say COM1:"
# Indents aside: the README shows its wrapper inside a numbered step.
documents=$(sed 's/^ *//' "$doc/README.md" "$doc"/docs/*.md)
for example in "$examples"/vyse-* "$examples"/*.hjson "$examples"/*.toml "$examples"/windows/*.cmd; do
  text=$(tr -d '\r' <"$example" | sed 's/^ *//')
  [[ "$documents" == *"$text"* ]] || fail "examples/${example#"$examples/"} is not as its document shows it"
done
for wrapper in "$examples"/vyse-*; do
  sh -n "$wrapper" || fail "examples/${wrapper#"$examples/"} is no shell script"
done

# --- lintian: no error or warning, and none of its hardening or licence tags
if ! lintian -I --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1; then
  cat "$scratch/lintian" >&2
  fail "lintian failed"
fi
if grep -E '^[EW]: |hardening|extra-license-file' "$scratch/lintian" >&2; then
  fail "lintian found the above"
fi

# --- The man pages read as man pages
for page in man1/qu_send.1 man1/qu_shell.1 man1/ripcaller.1 man8/qu_vyse.8; do
  warnings=$(gzip -dc "$root/usr/share/man/$page.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

# --- Installed: the tests that look programs up on PATH
# A sysop's machine has the package in /usr/bin; nothing there may stand in
# for the build's own programs, nor its presence fail a test. Other
# worktrees' suites may run at the same time on this machine: one install,
# test and removal at a time. A package installed before is left as it was,
# and the tests run against it.
installed_tests() {
  local tests_failed=0
  "$build/posix_tests" --gtest_brief=1 \
    --gtest_filter='HostCheck.*:FindOnPathTest.*:ExecTest.*' >"$scratch/installed.log" 2>&1 ||
    tests_failed=1
  # The sender found through COMSPEC's qu_shell, one that cannot start, sb
  # looked for, and --check's look for the sender.
  local visits='QuShell.*:VisitTest.SenderThatCannotStart*:VisitTest.FirstVisit*'
  visits+=':QuSendTest.CancelsTheTerminalsReceiveWhenTheSenderFails'
  visits+=':QuSendTest.RefusesASenderItDoesNotHave:DoorAlone.CheckSaysWhoseRightsItFound'
  "$build/e2e_tests" --gtest_brief=1 --gtest_filter="$visits" >>"$scratch/installed.log" 2>&1 ||
    tests_failed=1
  return $tests_failed
}
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "package test: not root (or no apt-get): the tests with the package installed are left out"
elif [ ! -x "$build/posix_tests" ] || [ ! -x "$build/e2e_tests" ]; then
  fail "no posix_tests or e2e_tests in $build to run with the package installed"
else
  exec 9>/tmp/quorant-vyse-package.lock
  flock 9
  if dpkg-query -W -f='${Status}' quorant-vyse 2>/dev/null | grep -q 'install ok installed'; then
    echo "package test: quorant-vyse was installed already; its tests run against that one"
    installed_tests || { cat "$scratch/installed.log" >&2; fail "a test failed with the package installed"; }
  else
    # Removed on every way out, and only then is the lock let go.
    trap 'apt-get -o DPkg::Lock::Timeout=120 remove -y -qq quorant-vyse >/dev/null 2>&1 || true
          rm -rf "$scratch"' EXIT
    apt-get -o DPkg::Lock::Timeout=120 install -y -qq "$deb" >"$scratch/install.log" 2>&1 ||
      { cat "$scratch/install.log" >&2; fail "the package would not install"; }
    [ -x /usr/bin/qu_send ] || fail "installed, but no /usr/bin/qu_send"
    installed_tests || { cat "$scratch/installed.log" >&2; fail "a test failed with the package installed"; }
    apt-get -o DPkg::Lock::Timeout=120 remove -y -qq quorant-vyse >"$scratch/remove.log" 2>&1 ||
      { cat "$scratch/remove.log" >&2; fail "the package would not be removed"; }
    trap 'rm -rf "$scratch"' EXIT
    [ ! -e /usr/bin/qu_send ] || fail "removed, but /usr/bin/qu_send is left"
  fi
  flock -u 9
fi
echo "package test: $(basename "$deb") holds the three programs and their man pages"
