#!/usr/bin/env bash
# Installs with apt-get the Debian packages that the build needs and this
# machine lacks:
#   install_deps.sh           what `make run` needs: a compiler, CMake, zlib,
#                             Boost.Math (headers), htslib and pkg-config
#   install_deps.sh --tests   the same plus GoogleTest, Google Benchmark,
#                             rsvg-convert (the SVG layout check renders with it),
#                             bgzip/tabix (genome test files are made with them),
#                             the Python module's build (pybind11, Python's
#                             headers) and tests (numpy, pandas, pytest) for
#                             Debian's /usr/bin/python3, and R's ade4 (AMOVA
#                             compared with its amova())
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
[ -f /usr/include/boost/math/special_functions/beta.hpp ] || need+=(libboost-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/htslib/vcf.h ] || need+=(libhts-dev)
if [ "${1:-}" = --tests ]; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
  [ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
  compgen -G '/usr/include/python3.*/Python.h' >/dev/null || need+=(python3-dev)
  has_module() { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import $1" 2>/dev/null; }
  has_module numpy || need+=(python3-numpy)
  has_module pandas || need+=(python3-pandas)
  has_module pytest || need+=(python3-pytest)
  [ -d /usr/lib/R/site-library/ade4 ] || need+=(r-base-core r-cran-ade4)
  { command -v bgzip >/dev/null && command -v tabix >/dev/null; } || need+=(tabix)
fi
[ ${#need[@]} -gt 0 ] || exit 0
echo "installing: ${need[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}"
