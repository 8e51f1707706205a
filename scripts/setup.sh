#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need (skipping
# those already present), then configures and builds one build tree.
#
#   scripts/setup.sh [release|sanitize] [configure]    default: release
#
# The build tree goes to build/<kind>; with `configure` the tree is configured
# but not built (the test command builds it as a phase of its own).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config python3
  # A fast linker for the hundred programs the trees link.
  lld
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libqpdf-dev libfreetype-dev nlohmann-json3-dev
  libopencv-core-dev libopencv-imgproc-dev
  libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libgif-dev
  libopenjp2-7-dev libjbig2dec0-dev zlib1g-dev libicu-dev
  libpugixml-dev fonts-dejavu-core
  # The import corpus's PDF producers and picture tools (tools/corpus).
  libcairo2-dev python3-reportlab ghostscript poppler-utils qpdf
  # mutool, one of the readers the PDF import's whole process is measured
  # beside (bench_pdf_process; pdftotext comes with poppler-utils).
  mupdf-tools
  python3-opencv python3-pil python3-numpy
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-pdf-dev qtkeychain-qt6-dev
  libheif-dev xvfb xauth
  qt6-qpa-plugins fonts-quicksand fonts-noto-core fonts-material-design-icons-iconfont
  # Prints the printable HTML chart to PDF in the portable tests.
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

kind=${1:-release}
step=${2:-build}
jobs=${VELMORIN_BUILD_JOBS:-$(nproc)}
# A machine that builds again reuses its earlier compilations through ccache
# when it is installed; paths are hashed relative to the tree, so clones in
# other folders share the cache, and files compiled with a precompiled header
# are cached too. The settings go into the tree's compile commands, so that
# a later `ninja -C build/<kind>` uses them as well.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  ccache_env="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$ccache_env" -DCMAKE_CXX_COMPILER_LAUNCHER="$ccache_env")
fi
case "$kind" in
  release)
    # Line tables only (-g1): every stack trace and debugger step still has
    # its file and line, at a fraction of the full debug information's
    # compile and link time.
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    ;;
  sanitize)
    # clang, so the same tree also builds the libFuzzer targets.
    cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVELMORIN_SANITIZE=ON -DVELMORIN_FUZZ=ON -DVELMORIN_BENCH=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
    ;;
  *)
    echo "setup: unknown build kind '$kind'" >&2
    exit 2
    ;;
esac
[ "$step" = configure ] || cmake --build "build/$kind" -j "$jobs"
