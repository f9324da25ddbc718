#!/usr/bin/env bash
# Checks the objects of the instruction-set files of the pair kernels
# (kernels_*.cpp, packing*.cpp) in the core library: built with their own
# flags, they may define no weak function (an inline function or template
# instance that the linker could pick over the generic copy of another
# object, bringing instructions the CPU may lack into generic code) and no
# dynamic initialiser (run at start-up on any CPU).
#   isa_objects.sh NM LIBRARY
set -u
nm=$1
library=$2
listing=$("$nm" -A -C --defined-only "$library") || exit 1
status=0
seen=0
for member in kernels_portable kernels_popcnt kernels_avx2 kernels_avx512 packing \
              packing_avx512bw; do
  symbols=$(printf '%s\n' "$listing" | grep ":$member\.cpp\.o:")
  if [ -z "$symbols" ]; then
    echo "$member: no object in $library"
    status=1
    continue
  fi
  seen=$((seen + 1))
  bad=$(printf '%s\n' "$symbols" | awk '$2 == "W" || $2 == "w" || $2 == "i" || $3 ~ /^_GLOBAL__sub_I_/')
  if [ -n "$bad" ]; then
    echo "$member defines symbols that may run outside the kernel dispatch:"
    printf '%s\n' "$bad"
    status=1
  fi
done
echo "$seen objects checked"
exit $status
