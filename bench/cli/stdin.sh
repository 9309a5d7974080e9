#!/usr/bin/env bash
# Standard input, whole processes side by side in one run:
#   - display of a 60 MB one-line text through a pipe against from a file (the same time:
#     the read is linear whatever the number of reads a pipe needs);
#   - set given 400 MB through a pipe, refused at the 64 MiB one entry may hold: time and
#     peak memory;
#   - import given 1.1 GB of JSON Lines, refused once its entries pass the 256 MiB of text
#     one file may hold: time and peak memory.
# With PELLORAN_BENCH_BEFORE=PATH/TO/pelloran-cli each is also run with that program.
# Usage: bench/cli/stdin.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: stdin.sh BUILD_DIR}" && pwd)
clis=("$build/src/cli/pelloran-cli")
[ -n "${PELLORAN_BENCH_BEFORE:-}" ] && clis+=("$PELLORAN_BENCH_BEFORE")
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
png=$(cd "$(dirname "$0")/../.." && pwd)/tests/data/pngsuite/ct1n0g04.png

work=$(mktemp -d "$build/bench-stdin.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c 60000000 /dev/zero | tr '\0' 'a' > "$work/value.txt"
python3 -c "
import json, sys
with open(sys.argv[1], 'w') as out:
    for i in range(1100000): out.write(json.dumps({'key': 'K%d' % i, 'value': 'x' * 1000}) + '\n')
" "$work/big.jsonl"

for cli in "${clis[@]}"; do
    echo "== $cli"
    hyperfine -N --style none --warmup 1 --runs 5 --export-json "$work/display.json" \
        "sh -c 'cat $work/value.txt | $cli display > /dev/null'" \
        "sh -c '$cli display < $work/value.txt > /dev/null'" >/dev/null
    python3 -c "
import json, sys
r = json.load(open(sys.argv[1]))['results']
print('display of 60 MB: through a pipe %.0f ms, from a file %.0f ms (medians): %.2fx' %
      (r[0]['median'] * 1e3, r[1]['median'] * 1e3, r[0]['median'] / r[1]['median']))" "$work/display.json"
    cp "$png" "$work/t.png" && chmod u+w "$work/t.png"
    head -c 400000000 /dev/zero | tr '\0' 'a' |
        /usr/bin/time -f "set given 400 MB through a pipe: %e s, peak %M KB" "$cli" set "$work/t.png" V 2>&1 | tail -1 || true
    /usr/bin/time -f "import given 1.1 GB through a pipe: %e s, peak %M KB" \
        sh -c "cat $work/big.jsonl | $cli import $work/t.png" 2>&1 | tail -1 || true
done
