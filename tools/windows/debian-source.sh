# shellcheck shell=bash
# Sourced by the Windows build scripts: fetches Debian's source package of the version that the
# binary package apt would install here, so the Windows build compiles the same code as Linux.
# The source indexes live in a private apt state folder: the machine's apt set-up is not changed.

# Prints "BINARY SOURCE VERSION" for each binary package named, in order: the source package and
# version of the binary's candidate version (one apt-cache call: each costs about a second).
qs_sources_of() {
  local info p
  info=$(apt-cache show --no-all-versions "$@" | awk '
    /^Package: / { pkg = $2; src = $2; srcver = "" }
    /^Source: / { src = $2; if ($3 ~ /^\(/) { srcver = $3; gsub(/[()]/, "", srcver) } }
    /^Version: / { ver = $2 }
    /^$/ && pkg != "" { print pkg, src, (srcver != "" ? srcver : ver); pkg = "" }
    END { if (pkg != "") print pkg, src, (srcver != "" ? srcver : ver) }')
  for p in "$@"; do
    grep -m1 "^$p " <<<"$info" || { echo "no candidate version of $p" >&2; return 1; }
  done
}

# Reads the source indexes of every site and suite the machine installs binaries from into the
# private folder $1; later qs_fetch_source calls use them.
qs_source_indexes() {
  QS_APT_DIR=$1
  mkdir -p "$QS_APT_DIR/lists/partial" "$QS_APT_DIR/cache/archives/partial"
  # shellcheck disable=SC2016  # apt's own $(FIELD) placeholders
  apt-get indextargets --format 'deb-src $(SITE) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
    sort -u >"$QS_APT_DIR/sources.list"
  qs_apt apt-get update -qq
}

qs_apt() {
  local tool=$1
  shift
  "$tool" -o Dir::Etc::sourcelist="$QS_APT_DIR/sources.list" -o Dir::Etc::sourceparts=- \
    -o Dir::State::Lists="$QS_APT_DIR/lists" -o Dir::Cache="$QS_APT_DIR/cache" \
    -o Dir::State::status=/dev/null -o APT::Sandbox::User="$(id -un)" "$@"
}

# Unpacks the source package of binary package $1 (Debian's patches applied) into folder $2,
# appends "SOURCE VERSION" to $2/sources.txt and prints the unpacked tree's path. When the archive
# does not serve that version's source (a mirror may lack the security suite's), the newest older
# version that it serves is taken, with a warning.
qs_fetch_source() {
  local name version v upstream log
  read -r _ name version < <(qs_sources_of "$1")
  mkdir -p "$2"
  log=$2/$name.log
  for v in "$version" $(qs_apt apt-cache showsrc --only-source "$name" | sed -n 's/^Version: //p' | sort -rVu); do
    dpkg --compare-versions "$v" le "$version" || continue
    if (cd "$2" && qs_apt apt-get source -q --only-source "$name=$v" >"$log" 2>&1); then
      [ "$v" = "$version" ] || echo "warning: no source of $name $version to be had; building $v" >&2
      echo "$name $v" >>"$2/sources.txt"
      upstream=${v#*:}
      echo "$2/$name-${upstream%-*}"
      return 0
    fi
  done
  cat "$log" >&2
  return 1
}
