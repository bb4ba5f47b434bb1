#!/usr/bin/env bash
# Installs the Debian packages given as arguments when any of them is missing: as root
# directly, otherwise through sudo. Without root and without sudo it installs nothing,
# names the missing packages and the command an administrator must run, and ends with
# status 2. Without dpkg-query (not Debian) it cannot check and leaves the packages to
# the user.
set -euo pipefail

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "Cannot check the packages ($*) without dpkg-query; install them if the build fails." >&2
  exit 0
fi

missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

command_line="apt-get install ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  {
    echo "These packages are missing: ${missing[*]}"
    echo "They can only be installed by an administrator (root), with:"
    echo "    $command_line"
  } >&2
  exit 2
fi

echo "installing ${missing[*]} ..."
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq || true
if ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "Installing failed; an administrator can install them with: $command_line" >&2
  exit 2
fi
