#!/bin/sh
# Installs the Debian packages Velsum needs to build, test and run.
# Idempotent and quiet: does nothing when every package is already there.
set -eu

PACKAGES="
  cmake make g++ pkg-config
  libwxgtk3.2-dev libssl-dev zlib1g-dev libminizip-dev libcairo2-dev libpng-dev
  libglib2.0-dev
  libgtest-dev libgmock-dev
  xvfb xauth libx11-dev fonts-dejavu-core adwaita-icon-theme openbox
  python3-aiosmtpd openssl unzip tzdata dosfstools acl btrfs-progs
  locales
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq </dev/null
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing </dev/null >/dev/null
