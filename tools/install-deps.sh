#!/usr/bin/env bash
# Installs the Debian packages listed in tools/deps/*.run.txt (and *.test.txt with --test,
# *.windows.txt with --windows: the cross-compilers and Wine of the Windows build).
# Quiet and quick when everything is already there; needs root (or sudo) only to install.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here"/deps/*.run.txt)
for arg in "$@"; do
  case $arg in
    --test) lists+=("$here"/deps/*.test.txt) ;;
    --windows) lists+=("$here"/deps/*.windows.txt) ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | sed '/^$/d' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
