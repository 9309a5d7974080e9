#!/usr/bin/env bash
# One-line set-up for Pelloran.
#   ./dev.sh run    install what is missing, build, and start the editor
#   ./dev.sh test   install what is missing, build, and run every test headless
#                   (the normal build, then an AddressSanitizer + UBSan build, short
#                   fuzzing runs, and the core tests under valgrind)
set -euo pipefail
cd "$(dirname "$0")"

run_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-wayland zlib1g-dev libdeflate-dev
              libacl1-dev libattr1-dev
              fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev libpng-dev
               clang libclang-rt-14-dev valgrind desktop-file-utils appstream)

jobs=$(nproc 2>/dev/null || echo 2)

install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null ||
            { echo "Missing packages: ${missing[*]}. Installing them needs root or sudo; run as root: apt-get install ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    # The whole apt and dpkg output goes to a log, named only when something fails.
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/pelloran-install.XXXXXX.log")
    # An install interrupted earlier (Ctrl-C) leaves dpkg half-configured; finish that first.
    if [ -n "$(dpkg --audit 2>/dev/null)" ]; then
        echo "Finishing an interrupted package installation (dpkg --configure -a)..."
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg --configure -a >>"$log" 2>&1 ||
            install_failed "$log" "dpkg --configure -a"
    fi
    echo "Installing ${#missing[@]} packages with apt-get: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >>"$log" 2>&1 ||
        install_failed "$log" "apt-get update"
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >>"$log" 2>&1; then
        # Interrupted while this run was waiting (another apt, or the audit missed it): once more.
        grep -q "dpkg --configure -a" "$log" || install_failed "$log" "apt-get install"
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg --configure -a >>"$log" 2>&1 &&
            "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
                "${missing[@]}" >>"$log" 2>&1 ||
            install_failed "$log" "apt-get install"
    fi
    local unpacked
    unpacked=$(grep -c '^Unpacking ' "$log" || true)
    echo "Installed ${#missing[@]} packages (${unpacked} with their dependencies)."
    rm -f "$log"
}

install_failed() {  # LOG STEP
    echo "$2 failed; the last lines of its output:" >&2
    tail -n 15 "$1" >&2
    echo "The whole log: $1" >&2
    exit 1
}

configure_and_build() {  # DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_tests() {
    install_missing "${run_packages[@]}" "${test_packages[@]}"
    export QT_QPA_PLATFORM=offscreen

    echo "== Build and test"
    configure_and_build build -DPELLORAN_BUILD_TESTS=ON -DPELLORAN_BUILD_BENCH=ON
    ctest --test-dir build --output-on-failure -j "$jobs"

    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    configure_and_build build-asan -DPELLORAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DPELLORAN_BUILD_TESTS=ON
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs"

    if [ -f fuzz/CMakeLists.txt ]; then
        echo "== Fuzzing (short runs)"
        CXX=clang++ configure_and_build build-fuzz -DPELLORAN_BUILD_FUZZ=ON -DPELLORAN_BUILD_TESTS=OFF \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
        fuzz/run-short.sh build-fuzz
    fi

    echo "== Core tests under valgrind"
    while read -r test_binary; do
        [ -n "$test_binary" ] || continue
        valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
            "$test_binary" --gtest_brief=1 >"$test_binary.memcheck.log" 2>&1 ||
            { tail -n 60 "$test_binary.memcheck.log"; echo "valgrind failed: $test_binary"; exit 1; }
        echo "valgrind clean: $(basename "$test_binary")"
    done <build/core-tests.txt

    echo "All test stages passed."
}

case "${1:-}" in
run)
    install_missing "${run_packages[@]}"
    configure_and_build build -DPELLORAN_BUILD_TESTS=OFF
    # Qt would abort without a word of what is wrong; say it here.
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "Built build/src/app/pelloran, but there is no display to show it on: neither DISPLAY (X11)" >&2
        echo "nor WAYLAND_DISPLAY (Wayland) is set. Run ./dev.sh run from a terminal in a desktop session," >&2
        echo "or over SSH with X forwarding (ssh -X)." >&2
        exit 1
    fi
    exec build/src/app/pelloran
    ;;
test)
    run_tests
    ;;
*)
    echo "usage: ./dev.sh run | test" >&2
    exit 2
    ;;
esac
