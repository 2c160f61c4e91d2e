#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Only packages that are missing are installed, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev zlib1g-dev
  libqcustomplot-dev # the keyword chart (Qt 6 build, libqcustomplot2.1-qt6; the package also pulls Qt 5's headers)
  qt6-svg-dev        # the chart saved as SVG
  libbenchmark-dev   # bench/
  libpcre2-dev       # count rules: regular expressions with a time limit (PCRE2 callouts)
  libssl-dev         # reference implementation in tests and benchmarks only
  p7zip-full         # black-box zip interoperability tests
  xvfb xauth         # ./run on a machine without a display
  xdotool            # end-to-end test: clicks in the real window under Xvfb
  imagemagick        # screenshots of the window under Xvfb (import), taken by hand
  fonts-dejavu-core
  dpkg-dev           # cpack -G DEB: dpkg-shlibdeps works out the package's dependencies
  help2man           # the manual pages of vantorel-cli, vantorel-chart and vantorel-brandfile, from their --help
  desktop-file-utils # scripts/package-test.sh checks the menu entry
  clang-14 libclang-rt-14-dev # scripts/sanitize-test.sh: the tests under clang's ASan and UBSan
  clang-format       # scripts/format-check.sh (Debian 12: clang-format 14)
  python3            # tests/layers: the check of every #include against the dependency rule
  qtkeychain-qt6-dev # the window keeps API keys in the desktop keyring (Secret Service)
  libsecret-1-0      # loaded by QtKeychain at run time to speak to the Secret Service
  dbus-daemon        # tests: a private session bus (dbus-run-session, dbus-send)
  gnome-keyring      # tests: a real Secret Service on that private bus, unlocked with a test password
  python3-dbus       # tests: a Secret Service that never answers, for the bounded wait
  libsecret-tools    # tests: secret-tool, a second opinion on what the keyring holds
  libqt6sql6-sqlite  # projects: Qt SQL's QSQLITE driver, loaded at run time to open a project file
  libsqlite3-dev     # bench/: the plain SQLite C-API loop that project reads are measured against
  libqt6sql6-psql    # projects on a PostgreSQL server: Qt SQL's QPSQL driver, loaded at run time
  postgresql         # tests and bench/: initdb, pg_ctl and postgres for a private server of their own
  util-linux         # tests run as root: runuser starts that server as nobody
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
