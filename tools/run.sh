#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it from the repository root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target quillsnap
cd "$root"
exec "$root/build/release/quillsnap"
