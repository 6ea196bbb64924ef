#!/usr/bin/env bash
# Builds, tests and runs the runtime and the game on Debian 12.
#   ./build.sh deps    install missing Debian packages (scripts/packages.txt)
#   ./build.sh build   release build in build/
#   ./build.sh test    sanitizer build in build-asan/, the layer check, then every test, headless;
#                      with no test arguments also the fuzz targets briefly and the ThreadSanitizer run
#   ./build.sh tsan    ThreadSanitizer build of the tests of threads (net, the movie's) in
#                      build-tsan/, then those tests
#   ./build.sh run     release build, then the game
#   ./build.sh bench   release build, then every benchmark (BENCH_ARGS: extra arguments for each,
#                      e.g. BENCH_ARGS=--benchmark_min_time=0.01 for a quick pass)
#   ./build.sh fuzz    clang build of fuzz/, each target run for FUZZ_SECONDS (5)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

install_deps() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done < "$ROOT/scripts/packages.txt"
    if ((${#missing[@]})); then
        echo "installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

configure() {  # configure DIR BUILD_TYPE [extra cmake args]
    local dir=$1 type=$2
    shift 2
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

build_release() {
    configure build RelWithDebInfo
    cmake --build "$ROOT/build" -j "$JOBS"
}

build_asan() {
    configure build-asan Debug -DRUCKUS_SANITIZE=ON
    cmake --build "$ROOT/build-asan" -j "$JOBS"
}

# libFuzzer targets (clang), each run briefly so they keep building and catch the easy crashes.
fuzz_briefly() {
    CC=clang CXX=clang++ configure build-fuzz Debug -DRUCKUS_FUZZ=ON -DRUCKUS_TESTS=OFF -DRUCKUS_BENCH=OFF
    cmake --build "$ROOT/build-fuzz" -j "$JOBS" --target fuzzers
    local f corpus seeds
    for f in "$ROOT"/build-fuzz/fuzz/*_fuzz; do
        [[ -x "$f" ]] || continue
        corpus=$(mktemp -d)
        # Seed inputs, when a target has them, are read from fuzz/corpus/<target>.
        seeds=()
        [[ -d "$ROOT/fuzz/corpus/$(basename "$f")" ]] && seeds=("$ROOT/fuzz/corpus/$(basename "$f")")
        echo "fuzzing $(basename "$f") for ${FUZZ_SECONDS:-5} s"
        "$f" -max_total_time="${FUZZ_SECONDS:-5}" -max_len=4096 -print_final_stats=0 "$corpus" "${seeds[@]}" >/dev/null 2>"$corpus.log" \
            || { cat "$corpus.log"; rm -rf "$corpus" "$corpus.log"; return 1; }
        rm -rf "$corpus" "$corpus.log"
    done
}

# The tests of threads built with ThreadSanitizer in a folder of their own, and run there: the net
# tests (the session's receiver thread against the commands, the HTTP and socket fixtures'
# threads) and the movie decoder's thread tests (its own thread and the reader's against the
# caller's, libavcodec's frame threads); extra arguments go to ctest. A report fails the run, but for those the
# suppressions name (FFmpeg's libraries are not instrumented).
tsan_tests() {
    configure build-tsan RelWithDebInfo -DRUCKUS_TSAN=ON -DRUCKUS_BENCH=OFF
    cmake --build "$ROOT/build-tsan" -j "$JOBS" --target net_tests input_audio_thread_tests
    (
        cd "$ROOT/build-tsan"
        export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan_suppressions.txt"
        ctest --output-on-failure -j "$JOBS" --timeout 300 -R '^(net|input_audio)\.' -E '^input_audio\.Alone$' "$@"
    )
}

# The suppression list reaches every sanitized process the tests start, the game's included.
headless_env() {
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan_suppressions.txt
}

cmd=${1:-build}
case "$cmd" in
    deps) install_deps ;;
    build) install_deps; build_release ;;
    test)
        install_deps
        build_asan
        headless_env
        if (($# < 2)); then fuzz_briefly; fi
        "$ROOT/scripts/check_layers.sh" --self-test
        "$ROOT/scripts/check_layers.sh" --nm "$ROOT/build-asan/game/ruckus_ace"
        (cd "$ROOT/build-asan" && ctest --output-on-failure -j "$JOBS" --timeout 300 "${@:2}")
        if (($# < 2)); then tsan_tests; fi
        ;;
    tsan) install_deps; tsan_tests "${@:2}" ;;
    fuzz) install_deps; fuzz_briefly ;;
    run)
        install_deps
        build_release
        if [[ -x "$ROOT/build/game/ruckus_ace" ]]; then
            cd "$ROOT/build/game" && exec ./ruckus_ace "${@:2}"
        fi
        echo "The game is not built yet: only the runtime libraries and their tests exist."
        ;;
    bench)
        install_deps
        build_release
        # Every benchmark runs to its end even when one before it fails; the failures are named
        # and make the exit status at the end.
        failed=()
        for b in "$ROOT"/build/bench/*_bench; do
            [[ -x "$b" ]] || continue
            # shellcheck disable=SC2086  # BENCH_ARGS is split into arguments on purpose
            "$b" ${BENCH_ARGS:-} || { status=$?; failed+=("$(basename "$b") (status $status)"); }
        done
        if ((${#failed[@]})); then
            echo "benchmarks that failed: ${failed[*]}" >&2
            exit 1
        fi
        ;;
    *) echo "usage: $0 {deps|build|test|tsan|run|bench|fuzz}" >&2; exit 2 ;;
esac
