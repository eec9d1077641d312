#!/usr/bin/env bash
# scripts/setup.sh while another process holds the package manager's locks (the package lists'
# and dpkg's, as an apt-get that updates and installs holds them): setup says that it waits,
# waits, and installs what is missing once they are free. The package is GNU hello (tiny, nothing depends
# on it), installed by the test and removed again; the test needs root and Debian's archive,
# and skips (77) without them.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
package=hello
# How long the locks stay held once setup has said that it waits.
hold_s=5

[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }
command -v apt-get >/dev/null || { echo "skipped: no apt-get"; exit 77; }
installed() { [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ]; }
remove() {
  ! installed || DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge -o DPkg::Lock::Timeout=300 "$package" >/dev/null
}
if installed; then
  echo "skipped: $package is installed already, and this test removes what it installs"
  exit 77
fi
[[ $(apt-cache policy "$package" 2>/dev/null) == *"Candidate: "[0-9]* ]] ||
  { echo "skipped: no $package in the package lists"; exit 77; }

work=$(mktemp -d)
holder=
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  [ -z "${setup:-}" ] || wait "$setup" 2>/dev/null || true
  remove
  rm -rf "$work"
}
trap cleanup EXIT

# A checkout whose setup wants only the package (no page to install packages for).
mkdir -p "$work/repo/scripts"
awk -v p="$package" '/^packages=\(/ { print "packages=(" p ")"; skip = 1; next }
  skip && /^\)/ { skip = 0; next } !skip' "$here/scripts/setup.sh" >"$work/repo/scripts/setup.sh"
grep -q "^packages=($package)\$" "$work/repo/scripts/setup.sh"


# One round: the files locked as apt and dpkg lock them (fcntl write locks on the whole file)
# until setup, run meanwhile, says that it waits; then held a few seconds more, so that setup
# must wait for their release. Setup's own apt-get update may take long (a slow mirror) before
# it first looks at the locks: the holder keeps them for as long as that takes.
round() {
  local name=$1 status=0 setup fail=0
  shift
  rm -f "$work/release" "$work/held"
  perl -MFcntl -MTime::HiRes=sleep -e '
    my ($release, $limit, @files) = @ARGV;
    my @held;
    for my $file (@files) {
      open(my $fh, "+<", $file) or die "$file: $!";
      fcntl($fh, F_SETLKW, pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0)) or die "$file: $!";
      push @held, $fh;
    }
    $| = 1; print "held\n";
    for (1 .. $limit * 10) { last if -e $release; sleep 0.1; }' "$work/release" 600 "$@" >"$work/held" &
  holder=$!
  for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
  grep -q held "$work/held" || { echo "FAIL ($name): could not take the locks"; return 1; }
  bash "$work/repo/scripts/setup.sh" >"$work/out" 2>&1 &
  setup=$!
  for _ in $(seq 2400); do
    grep -q "holds the package manager's lock: waiting for it" "$work/out" && break
    kill -0 "$setup" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q "holds the package manager's lock: waiting for it" "$work/out"; then
    sleep "$hold_s"
    kill -0 "$setup" 2>/dev/null ||
      { echo "FAIL ($name): setup ended while the locks were still held"; fail=1; }
  else
    echo "FAIL ($name): setup did not say that it waits"
    fail=1
  fi
  touch "$work/release"
  wait "$holder" 2>/dev/null || true
  holder=
  wait "$setup" || status=$?
  sed "s/^/  /" "$work/out"
  [ "$status" -eq 0 ] || { echo "FAIL ($name): setup exited with $status"; fail=1; }
  installed || { echo "FAIL ($name): $package is not installed"; fail=1; }
  [ "$fail" -ne 0 ] || echo "ok ($name): setup said that it waits, waited for the locks and installed $package"
  remove
  return "$fail"
}

fail=0
round "dpkg's locks" /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock || fail=1
round "the package lists' and dpkg's locks" /var/lib/apt/lists/lock /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock || fail=1
exit "$fail"
