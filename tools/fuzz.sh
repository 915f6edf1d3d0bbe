#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs each for a bounded
# time, QS_FUZZ_SECONDS (default 30) apiece, starting from the seeds in src/settings_editor/fuzz_seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${QS_FUZZ_SECONDS:-30}
dir="$root/build/fuzz"
cmake -S "$root" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQS_SANITIZE=address -DQS_BUILD_TESTS=OFF -DQS_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_share_code fuzz_config_repair
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for pair in fuzz_share_code:share fuzz_config_repair:config; do
  target=${pair%%:*} seeds=${pair##*:}
  corpus="$dir/corpus/$seeds"
  mkdir -p "$corpus"
  cp -n "$root/src/settings_editor/fuzz_seeds/$seeds/"* "$corpus/"
  cd "$dir"
  echo "== fuzzing $target for ${seconds}s =="
  target_bin=$(find "$dir" -type f -name "$target" -perm -u+x | head -n1)
  log="$dir/$target.log"
  if ! "$target_bin" -artifact_prefix="$dir/" -max_total_time="$seconds" -max_len=4096 "$corpus" >"$log" 2>&1; then
    cat "$log"
    echo "$target failed; the input that broke it is in $dir" >&2
    exit 1
  fi
  tail -n 3 "$log"
done
