#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs each for a bounded
# time, QS_FUZZ_SECONDS (default 30) apiece, starting from its seeds: the settings editor's in
# src/settings_editor/fuzz_seeds, the image reader's listed in src/imageio/fuzz_seeds.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${QS_FUZZ_SECONDS:-30}
dir="$root/build/fuzz"
cmake -S "$root" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQS_SANITIZE=address -DQS_BUILD_TESTS=OFF -DQS_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_share_code fuzz_config_repair fuzz_read_image
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# target:seeds:longest input:memory limit in MB (an image within the pixel limit may take
# a few gigabytes while it decodes)
for spec in fuzz_share_code:share:4096:2048 fuzz_config_repair:config:4096:2048 fuzz_read_image:image:65536:4096; do
  IFS=: read -r target seeds max_len rss <<<"$spec"
  corpus="$dir/corpus/$seeds"
  mkdir -p "$corpus"
  if [ "$seeds" = image ]; then
    grep -v '^#' "$root/src/imageio/fuzz_seeds.txt" | while read -r seed; do
      cp -n "$root/tests/data/$seed" "$corpus/"
    done
  else
    cp -n "$root/src/settings_editor/fuzz_seeds/$seeds/"* "$corpus/"
  fi
  cd "$dir"
  echo "== fuzzing $target for ${seconds}s =="
  target_bin=$(find "$dir" -type f -name "$target" -perm -u+x | head -n1)
  log="$dir/$target.log"
  if ! "$target_bin" -artifact_prefix="$dir/" -max_total_time="$seconds" -max_len="$max_len" \
    -rss_limit_mb="$rss" "$corpus" >"$log" 2>&1; then
    cat "$log"
    echo "$target failed; the input that broke it is in $dir" >&2
    exit 1
  fi
  tail -n 3 "$log"
done
