#!/usr/bin/env bash
# Installs the package, builds the example of docs/library.md against it, as
# a program outside the repository would, and checks that it computes the
# command line's values to the last bit: woodmouse with the sample map, K2P
# under pairwise deletion, 100 replicates, two threads.
#   check.sh SOURCE_DIR BUILD_DIR WORK_DIR [EXTRA_FLAGS]
# EXTRA_FLAGS are the compile and link flags the library was built with that
# a client must share (the sanitizers).
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
work=$3
flags=${4:-}
rm -rf "$work"
mkdir -p "$work/example"
work=$(realpath "$work")

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
for f in include/gadrin/gadrin.h lib/libgadrin.a lib/cmake/gadrin/gadrinConfig.cmake bin/gadrin \
         share/man/man1/gadrin.1; do
  [ -f "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# Only the public headers are installed.
extra=$(find "$work/prefix/include" -type f ! -path '*/include/gadrin/*' | head -1)
[ -z "$extra" ] || { echo "a private header was installed: $extra"; exit 1; }

# The example's two code blocks, as the page shows them.
awk '/^```cpp$/ {on = 1; next} /^```$/ {on = 0} on' "$src/docs/library.md" >"$work/example/example.cpp"
awk '/^```cmake$/ {on = 1; next} /^```$/ {on = 0} on' "$src/docs/library.md" >"$work/example/CMakeLists.txt"
cmake -S "$work/example" -B "$work/example/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log"
cmake --build "$work/example/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

data=$src/tests/e2e/data
cd "$work"
"$work/example/build/example" "$data/woodmouse.fasta" "$data/woodmouse_popmap.tsv" >library.txt
"$build/gadrin" "$data/woodmouse.fasta" --popmap="$data/woodmouse_popmap.tsv" --method=k2p \
  --deletion=pairwise -b100 -s7 --threads=2 --table=t.tsv --newick=t.nwk -o/dev/null

# The same rows from the program's table and tree.
awk -F'\t' '$1 == "population" {print "population\t" $4 "\t" $6 "\t" $7}
            $1 == "pair" {print "pair\t" $4 "\t" $5 "\t" $8 "\t" $9 "\t" $10 "\t" $11}
            $1 == "whole" {print "whole\t" $6 "\t" $7}' t.tsv >program.txt
printf 'tree\t%s\n' "$(cat t.nwk)" >>program.txt
awk -F'\t' '$1 == "population" {print $1 "\t" $2 "\t" $4 "\t" $5}
            $1 == "pair" || $1 == "whole" || $1 == "tree" {print}' library.txt >library_rows.txt
if ! diff -u program.txt library_rows.txt; then
  echo "the library's values differ from the program's"
  exit 1
fi
echo "library_install: the installed package's example matches the program ($(wc -l <program.txt) rows)"
