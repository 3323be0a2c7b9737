#!/usr/bin/env bash
# CI: builds the fuzz preset and runs each libFuzzer target for a bounded
# time, all at once, on a scratch copy of its seed corpus. A crash, a leak,
# undefined behaviour, a failed property or an input that hangs (-timeout:
# 10 s on one input only bound a hang) fails the job; the input that did it
# is kept in build/fuzz/artifacts.
#   bash .ci/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

source .ci/lib.sh
need_packages clang-14 libclang-rt-14-dev

targets=(numeric_fields fixed_record free_form conversion)
cmake --preset fuzz
cmake --build --preset fuzz --target "${targets[@]/%/_fuzz}"

out=build/fuzz/run
rm -rf "$out"
mkdir -p "$out" build/fuzz/artifacts
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$out/$target"
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
           -artifact_prefix="build/fuzz/artifacts/$target-")
  # Inputs of several blocks reach the read-ahead across block boundaries.
  [ "$target" = conversion ] && options+=(-max_len=24576)
  "build/fuzz/${target}_fuzz" "${options[@]}" "$out/$target" "fuzz/corpus/$target" \
    >"$out/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${targets[$i]}: $(grep -E '^Done [0-9]+ runs' "$out/${targets[$i]}.log")" \
      "$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$out/${targets[$i]}.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9/]+[a-zA-Z]*')"
  else
    failed=1
    echo "${targets[$i]}: FAILED"
    tail -60 "$out/${targets[$i]}.log"
  fi
done
exit "$failed"
