#!/usr/bin/env bash
# One-line set-up for Pelloran.
#   ./dev.sh run    install what is missing, build, and start the editor
#   ./dev.sh test   install what is missing, build, and run every test headless
#                   (the normal build, then an AddressSanitizer + UBSan build, short
#                   fuzzing runs, and the core tests under valgrind)
set -euo pipefail
cd "$(dirname "$0")"

run_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev zlib1g-dev libdeflate-dev fonts-dejavu-core)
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
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
