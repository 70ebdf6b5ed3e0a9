#!/usr/bin/env bash
# One entry point for a fresh machine: installs what is missing, configures, builds and runs.
#   ./run.sh demo   the main job on a fresh simulated Windows machine
#   ./run.sh test   the whole test suite: normal build, sanitizer build, Windows compile check
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libgrpc++-dev libgrpc-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  nlohmann-json3-dev rapidjson-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DORVANE_WERROR=$werror "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tests() {  # dir, label
  echo "== tests ($2)"
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 300
}

mode=${1:-}
case "$mode" in
  test)
    install_missing
    # One build runs the whole suite, under ASan+UBSan, with the Windows compile check among its
    # tests; a second, smaller one runs the concurrency-heavy parts under TSan. (A plain optimised
    # build is what `./run.sh demo` makes.) Neither carries debug information, a third of the
    # compile time: sanitizer reports name functions, and -DORVANE_DEBUG_INFO=lines in a local
    # build adds files and lines. Kept within half an hour on two cores.
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON \
      -DORVANE_BENCH=OFF -DORVANE_DEBUG_INFO=none -DORVANE_TEST_PCH=ON
    # Any sanitizer report ends the process with a failure, so it fails its test.
    # use_tls=0: g++ 12's leak checker guesses the bounds of dynamically loaded libraries'
    # thread-local blocks and, now and then, guesses wrong and crashes at exit. Without thread
    # storage as a root it can only report more, never less. print_suppressions=0 keeps its
    # summary of the built-in suppressions out of the outputs that tests compare.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=use_tls=0:print_suppressions=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_tests build-asan "AddressSanitizer + UndefinedBehaviorSanitizer, with the Windows compile check"
    # The concurrency-heavy components once more under ThreadSanitizer.
    cmake -S . -B build-tsan -G Ninja -DORVANE_WERROR=$werror -DCMAKE_BUILD_TYPE=Debug \
      -DORVANE_TSAN=ON -DORVANE_BENCH=OFF -DORVANE_WINDOWS_CHECK=OFF -DORVANE_DEBUG_INFO=none \
      -DORVANE_TEST_PCH=ON >/dev/null
    cmake --build build-tsan -j "$jobs" --target service_leaf_tests leaf_standin \
      leaf_standin_missing_entry leaf_standin_tests plog_tests winsim_kernel_tests \
      service_host_tests OrvaneService service_threadpool_tests service_ping_tests
    echo "== tests (ThreadSanitizer: leaf binding and engine, logging, kernel objects, loader," \
      "the service's exit with a tunnel up, worker pool, pings)"
    TSAN_OPTIONS="suppressions=$here/tests/tsan.supp halt_on_error=1" \
      ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 300 \
      -R '^(leaf|log|threadpool|ping)\.|^winsim\.(Event|DebugOutput|LoadLibrary)|^service\.ServiceLifeCycle\.(AServiceStoppedWithATunnelUp|AServiceStoppedWhilePingsOfBothKindsRun)'
    ;;
  demo)
    install_missing
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_DEBUG_INFO= \
      -DORVANE_TEST_PCH=OFF
    exec "$here/tools/demo/demo.sh" "$here/build/bin"
    ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
