#!/bin/bash
# Runs the documented pelloran-cli examples, the man page's and the README's, in a folder of
# images made for them: each must succeed, and what the man page shows a command printing
# must be what it prints.
# Usage: check_cli_examples.sh CLI_DIR MAN_PAGE README PNG WORK
set -u
cli_dir=$(realpath "$1") man_page=$(realpath "$2") readme=$(realpath "$3") png=$(realpath "$4") work=$(realpath -m "$5")
export PATH="$cli_dir:$PATH"
failures=0

# A fresh folder holding the files the examples name.
fixture() {
    rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
    printf '{"nodes": [1, 2]}' > workflow.json
    cp workflow.json value.json
    local file
    for file in render.png render-4x.png photo.png image.png; do
        cp "$png" "$file" && chmod u+w "$file" && pelloran-cli strip "$file" || exit 1
    done
    pelloran-cli set render.png Software "Example Renderer 2.1" &&
        pelloran-cli set render.png prompt "a lighthouse at dusk" &&
        pelloran-cli set render.png workflow < workflow.json &&
        pelloran-cli set photo.png prompt "a lighthouse at dusk" &&
        pelloran-cli set image.png Author "A. N. Artist" &&
        pelloran-cli list render.png > saved.jsonl || exit 1
}

# check WHERE SCRIPT [EXPECTED]: the script succeeds (and prints EXPECTED, when given).
check() {
    local out status
    out=$(bash -o pipefail -c "$2" 2> "$work/.stderr")
    status=$?
    if [ "$status" -ne 0 ]; then
        printf '%s: exit %s from:\n%s\n%s\n' "$1" "$status" "$2" "$(cat "$work/.stderr")"
        failures=$((failures + 1))
    elif [ $# -ge 3 ] && [ "$out" != "$3" ]; then
        printf '%s: %s\nprinted:\n%s\nwhere the documentation shows:\n%s\n' "$1" "$2" "$out" "$3"
        failures=$((failures + 1))
    fi
}

# The man page's EXAMPLES: in each .EX block, "$ COMMAND" lines, each followed by what it
# prints; a block without "$ " is one script. Each block starts from a fresh folder.
man_examples=$(sed -n '/^\.SH EXAMPLES/,$p' "$man_page" | sed 's/\\-/-/g; s/\\e/\\/g; s/\\(aq/'"'"'/g')
in_block=0 blocks=0 command= expected= script=
finish_command() {
    if [ -n "$expected" ]; then
        check "man page" "$command" "$expected"
    elif [ -n "$command" ]; then
        check "man page" "$command"
    fi
    command= expected=
}
while IFS= read -r line; do
    case $line in
    .EX) in_block=1 blocks=$((blocks + 1)) script= command= expected=; fixture ;;
    .EE)
        finish_command
        if [ -n "$script" ]; then check "man page" "$script"; fi
        in_block=0 ;;
    *)
        [ "$in_block" -eq 1 ] || continue
        if [[ $line == '$ '* ]]; then
            finish_command
            command=${line#\$ }
        elif [ -n "$command" ]; then
            expected+=${expected:+$'\n'}$line
        else
            script+=$line$'\n'
        fi ;;
    esac
done <<< "$man_examples"

# The README's pelloran-cli section: every line of its sh blocks, in order, in one folder.
fixture
readme_lines=$(sed -n '/^## pelloran-cli/,/^## /p' "$readme" | sed -n '/^```sh/,/^```/p' | grep '^pelloran-cli')
count=0
while IFS= read -r line; do
    line=$(sed 's/ *# .*$//' <<< "$line")
    if [[ $line == *'| jq'* ]] && ! command -v jq > /dev/null; then continue; fi
    check README "$line"
    count=$((count + 1))
done <<< "$readme_lines"

if [ "$blocks" -lt 3 ] || [ "$count" -lt 10 ]; then
    echo "found only $blocks example blocks in $man_page and $count commands in $readme"
    failures=$((failures + 1))
fi
rm -rf "$work"
[ "$failures" -eq 0 ]
