#!/usr/bin/env bash
# One-line set-up for Pelloran.
#   ./dev.sh run    install what is missing, build, and start the editor
#   ./dev.sh test   install what is missing, build, and run every test headless
#                   (the normal build, then an AddressSanitizer + UBSan build, short
#                   fuzzing runs, and the core tests under valgrind)
#   ./dev.sh deb    install what is missing, build, and make the Debian package in build/
#   ./dev.sh bench  install what is missing, build with the benchmarks, and run them
set -euo pipefail
cd "$(dirname "$0")"

run_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-wayland zlib1g-dev libdeflate-dev
              libacl1-dev libattr1-dev
              fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev libpng-dev
               clang libclang-rt-14-dev valgrind desktop-file-utils appstream)

# A CJK font, so that Japanese, Chinese and Korean values are not drawn as boxes
# (a 1.6 MB download; fonts-noto-cjk covers the same in a 56 MB one).
run_packages+=(fonts-wqy-microhei)
# The Debian package: CPack asks file and dpkg-shlibdeps (dpkg-dev) for its dependencies;
# packaging/check-deb.sh validates the installed launcher and metainfo and reads the man page.
deb_packages=(file dpkg-dev desktop-file-utils appstream man-db)
# bench/run.sh: hyperfine, python3 to read its results, GNU time for peak memory.
bench_packages=(hyperfine python3 time)

jobs=$(nproc 2>/dev/null || echo 2)

# Ctrl-C (or a kill) stops the script where it is: nothing is retried behind the user's back.
# An install cut short leaves dpkg half done; the next run finishes it first.
trap 'echo; echo "Stopped. Run ./dev.sh again to finish what was interrupted." >&2; exit 130' INT
trap 'echo "Stopped. Run ./dev.sh again to finish what was interrupted." >&2; exit 143' TERM

install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        # Asks for the password once, here; the steps below reuse it.
        if ! command -v sudo >/dev/null || ! sudo -v; then
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Installing them needs root. Ask an administrator to run:" >&2
            echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
            echo "then run this command again." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    # The whole apt and dpkg output goes to a log, named only when something fails.
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/pelloran-install.XXXXXX.log")
    # An install interrupted earlier (Ctrl-C) leaves dpkg half-configured; finish that first.
    if [ -n "$("${sudo[@]}" dpkg --audit 2>>"$log")" ]; then
        echo "Finishing an interrupted package installation (dpkg --configure -a)..."
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg --configure -a 2>&1 | show_progress "$log" ||
            install_failed "$log" "dpkg --configure -a"
    fi
    echo "Installing ${#missing[@]} packages with apt-get: ${missing[*]}"
    echo "Updating the package lists..."
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >>"$log" 2>&1 ||
        install_failed "$log" "apt-get update"
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" 2>&1 | show_progress "$log"; then
        # dpkg was left half done by an install that was not this script's: finish it, once more.
        grep -q "dpkg --configure -a" "$log" || install_failed "$log" "apt-get install"
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg --configure -a 2>&1 | show_progress "$log" &&
            "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
                "${missing[@]}" 2>&1 | show_progress "$log" ||
            install_failed "$log" "apt-get install"
    fi
    local unpacked
    unpacked=$(grep -c '^Unpacking ' "$log" || true)
    if [ "$unpacked" -gt ${#missing[@]} ]; then
        echo "Installed ${#missing[@]} packages (${unpacked} with their dependencies)."
    else
        echo "Installed ${#missing[@]} packages."
    fi
    rm -f "$log"
}

# Copies apt's and dpkg's output to LOG and shows where they are: on a terminal one line that
# updates ("Unpacking 12/80 qt6-base-dev"), elsewhere a line at each quarter of each stage.
# apt runs dpkg several times, so the stages take turns; each keeps its own count.
show_progress() {  # LOG
    local line total=0 stage name shown quarter
    local -A count=() quarters=()
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$1"
        case $line in
        *" upgraded, "*" newly installed, "*)
            total=${line#* upgraded, }
            total=$(( ${line%% upgraded, *} + ${total%% newly installed, *} ))
            continue ;;
        Get:*) stage="Downloading" name=$(cut -d ' ' -f 5 <<<"$line") ;;
        "Unpacking "*) stage="Unpacking" name=${line#Unpacking } ;;
        "Setting up "*) stage="Setting up" name=${line#Setting up } ;;
        *) continue ;;
        esac
        count[$stage]=$(( ${count[$stage]:-0} + 1 ))
        shown=${count[$stage]}
        [ "$total" -gt 0 ] && shown="$shown/$total"
        if [ -t 1 ]; then
            printf '\r\033[K  %s %s %s' "$stage" "$shown" "${name%% *}"
        else
            quarter=0
            [ "$total" -gt 0 ] && quarter=$(( count[$stage] * 4 / total ))
            if [ "${count[$stage]}" -eq 1 ] || [ "$quarter" -gt "${quarters[$stage]:-0}" ]; then
                echo "  $stage $shown"
            fi
            quarters[$stage]=$quarter
        fi
    done
    [ -t 1 ] && [ ${#count[@]} -gt 0 ] && printf '\r\033[K'
    return 0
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
    echo "Starting build/src/app/pelloran (the command-line tool is build/src/cli/pelloran-cli;"
    echo "cmake --install build --prefix ~/.local puts both and their man pages on your PATH)."
    exec build/src/app/pelloran
    ;;
test)
    run_tests
    ;;
deb)
    install_missing "${run_packages[@]}" "${deb_packages[@]}"
    configure_and_build build -DPELLORAN_BUILD_TESTS=OFF
    rm -f build/pelloran_*.deb
    if ! log=$(cd build && cpack -G DEB 2>&1); then
        echo "$log" >&2
        exit 1
    fi
    deb=$(ls build/pelloran_*.deb)
    echo "Built $deb. Install it with: sudo apt install ./$deb"
    ;;
bench)
    install_missing "${run_packages[@]}" libbenchmark-dev rapidjson-dev "${bench_packages[@]}"
    configure_and_build build -DPELLORAN_BUILD_BENCH=ON
    bench/run.sh build
    ;;
*)
    echo "usage: ./dev.sh run | test | deb | bench" >&2
    exit 2
    ;;
esac
