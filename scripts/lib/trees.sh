# Sourced by the scripts that build a tree (scripts/test, scripts/tsan,
# scripts/build-profile, scripts/run). Expects $root.
# The one configuration every test tree is built with:
#   velquor_configure <build dir> [cmake arguments...]
# The libraries are built shared there (see VELQUOR_SHARED_LIBS).
velquor_configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DVELQUOR_BUILD_TESTS=ON -DVELQUOR_SHARED_LIBS=ON "$@" >/dev/null
}

# ccache as the compiler launcher when it is installed; the settings let two
# clones of the tree share entries.
velquor_launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  export CCACHE_BASEDIR=$root
  # Debug builds would otherwise hash the build folder into every entry.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  velquor_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
