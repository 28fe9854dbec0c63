# shellcheck shell=bash
# Sourced by the comparison scripts in bench/.
#
#   build_bench_tool <build dir> <target> <ON|OFF> <jobs>
#
# Configures a Release build of the benchmarks in the build folder, with the
# test kit when the third argument is ON (the loopback servers live there),
# and builds the one tool; it is then <build dir>/bench/<target>. Ours is
# built at -O2, as Debian builds the tools and libraries it is compared with.
# A folder configured with the test kit keeps it.
#
# With VELQUOR_BENCH_PREBUILT=1 the folder is taken as it is (the test
# suite's smoke runs point it at the tree they were built in): the tool must
# be there already.
build_bench_tool() {
  local build=$1 target=$2 tests=$3 jobs=$4 root launcher=()
  if [ -n "${VELQUOR_BENCH_PREBUILT:-}" ]; then
    [ -x "$build/bench/$target" ] || { echo "no $build/bench/$target (VELQUOR_BENCH_PREBUILT)" >&2; return 1; }
    return 0
  fi
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  if grep -qs '^VELQUOR_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
    tests=ON
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DVELQUOR_BUILD_TESTS="$tests" -DVELQUOR_BUILD_BENCH=ON \
    "${launcher[@]}" >/dev/null
  cmake --build "$build" --target "$target" -j "$jobs" >/dev/null
}
