#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and validates with, when any is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libxml2-dev libxml2-utils libyang2-dev libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-14-dev clang-format clang-tidy libyang2-tools libyuma-base
          dpkg-dev file lintian groff-base man-db
          libnetconf2-dev libssh-dev python3-ncclient openssh-client)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
