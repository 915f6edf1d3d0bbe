#!/usr/bin/env bash
# Fetches and unpacks Debian source packages at exact versions, without root and without
# touching the system's apt set-up: a private source list and index under the cache folder.
#   apt-source.sh <cache-folder> <destination> <package>=<version>...
# Each package is unpacked (Debian's patches applied) into <destination>/<package>.
# Only bookworm's main archive is used: its pool keeps the point release's sources.
set -euo pipefail
cache=$1 dest=$2
shift 2
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
  "$cache/downloads" "$dest"
cat >"$apt_dir/sources.list.d/debian-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User="$(id -un)" -qq)

downloaded() {  # package=version: whether its .dsc is already in downloads/
  local pkg=${1%%=*} ver=${1#*=}
  [ -f "$cache/downloads/${pkg}_${ver#*:}.dsc" ]
}
need=()
for spec in "$@"; do downloaded "$spec" || need+=("$spec"); done
if [ ${#need[@]} -gt 0 ]; then
  apt-get "${opts[@]}" update >&2
  (cd "$cache/downloads" && apt-get "${opts[@]}" source --download-only "${need[@]}" >&2)
fi
for spec in "$@"; do
  pkg=${spec%%=*} ver=${spec#*=}
  rm -rf "${dest:?}/$pkg"
  # apt checked the downloads against the signed index; dpkg-source checks them against the .dsc.
  dpkg-source -q -x "$cache/downloads/${pkg}_${ver#*:}.dsc" "$dest/$pkg" >/dev/null 2>&1 ||
    { echo "cannot unpack $spec" >&2; exit 1; }
done
