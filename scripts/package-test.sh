#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no error or warning may remain) and its
# AppStream metainfo with appstream-util validate-relax, installs it on this machine with apt-get,
# then checks the installed copy: the files are where desktops and users look for them, the
# program starts (under Xvfb), and the command-line program runs without a display, as an
# ordinary user, keeping its files in that user's data folder. Needs dpkg and root (or sudo).
# Leaves the package installed; remove it with: apt-get remove vantorel
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
fail() { echo "package-test: $*" >&2; exit 1; }

scripts/install-deps.sh
# Only this script needs the two checkers, so they are installed here rather than for every build.
checkers=()
for p in lintian appstream-util; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || checkers+=("$p")
done
if [ ${#checkers[@]} -gt 0 ]; then
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${checkers[@]}"
fi
scripts/build.sh
rm -f build/vantorel_*.deb
(cd build && cpack -G DEB)
deb=$(ls build/vantorel_*.deb)
echo "package-test: built $deb"
dpkg-deb --field "$deb" Package Version Depends

# Debian's own checks: lintian's tags of severity error or warning fail the test (lintian prints
# one line per tag on standard output; its note about running as root goes to standard error).
tags=$(lintian --fail-on error,warning "$deb") || { echo "$tags"; fail "lintian reports errors or warnings on $deb"; }
echo "package-test: lintian: ${tags:-no tags}"
metainfo=$(mktemp -d)
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$metainfo" ./usr/share/metainfo
for f in "$metainfo"/usr/share/metainfo/*.metainfo.xml; do
  [ -f "$f" ] || fail "the package has no AppStream metainfo file"
  out=$(appstream-util validate-relax --nonet "$f" 2>&1) || { echo "$out"; rm -rf "$metainfo"; fail "appstream-util refuses $(basename "$f")"; }
  echo "package-test: appstream-util: $out"
  case "$out" in *"$(basename "$f"): OK") ;; *) rm -rf "$metainfo"; fail "appstream-util warns about $(basename "$f")";; esac
done
rm -rf "$metainfo"

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y --reinstall "./$deb"

for f in /usr/bin/vantorel /usr/bin/vantorel-cli /usr/bin/vantorel-chart /usr/bin/vantorel-brandfile; do
  [ -x "$f" ] || fail "$f is missing"
done
for f in /usr/share/applications/vantorel.desktop /usr/share/icons/hicolor/scalable/apps/vantorel.svg \
         /usr/share/doc/vantorel/README.md /usr/share/doc/vantorel/docs/cli.md /usr/share/doc/vantorel/copyright \
         /usr/share/doc/vantorel/changelog.gz /usr/share/metainfo/com.vantorel.Vantorel.metainfo.xml \
         /usr/share/man/man1/vantorel.1.gz /usr/share/man/man1/vantorel-cli.1.gz \
         /usr/share/man/man1/vantorel-chart.1.gz /usr/share/man/man1/vantorel-brandfile.1.gz; do
  [ -f "$f" ] || fail "$f is missing"
done
ls /usr/share/doc/vantorel/examples/engines/*.json >/dev/null 2>&1 || fail "no example profiles in /usr/share/doc/vantorel"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate /usr/share/applications/vantorel.desktop; fi
if ldd /usr/bin/vantorel-cli | grep -E 'libQt6(Widgets|Gui|DBus)|keychain'; then fail "vantorel-cli links Qt Widgets, Qt Gui or the keyring"; fi

# An ordinary user, as on a desktop: /usr/bin is not theirs, so their files go to their data folder.
user=vantorel-pkgtest
id "$user" >/dev/null 2>&1 || $SUDO useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { $SUDO runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin "$@"; }
$SUDO rm -rf "$home/.local/share/vantorel"

# The window starts and shows itself.
as_user xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  /usr/bin/vantorel & pid=$!
  for i in $(seq 1 100); do
    if xdotool search --name "^Vantorel" >/dev/null 2>&1; then kill $pid; wait $pid; exit 0; fi
    sleep 0.2
  done
  kill $pid; exit 1' || fail "the installed vantorel did not show its window"
echo "package-test: the installed program started and showed its window"

# The command line, without a display.
as_user /usr/bin/vantorel-cli --version
as_user /usr/bin/vantorel-cli engines
work=$(as_user mktemp -d)
as_user sh -c "printf 'red shoes\r\nblue hats\r\n' > $work/keywords.txt"
# Nothing listens on port 9 of this machine: every question fails, which the run reports with exit 3
# and the outcome columns; the page files are made in the user's data folder.
status=0
as_user env http_proxy=http://127.0.0.1:9 /usr/bin/vantorel-cli analyze --status-columns --delay 0 --long-delay 0 \
  -o "$work/out.csv" "$work/keywords.txt" || status=$?
[ "$status" -eq 3 ] || fail "vantorel-cli analyze ended with $status, not 3"
head -c 400 "$work/out.csv"; echo
grep -q '"red shoes",.*"failed"' "$work/out.csv" || fail "out.csv lacks the failed row of red shoes"
[ -d "$home/.local/share/vantorel" ] || fail "the per-user data folder was not used"
$SUDO rm -rf "$work"
echo "package-test: passed"
