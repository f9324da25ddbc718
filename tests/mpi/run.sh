#!/usr/bin/env bash
# Golden cases under MPI: builds gadrin-mpi (-DGADRIN_MPI=ON, in build-mpi)
# and runs a set of one-process golden cases with `mpirun -n K gadrin-mpi`
# for K = 1, 2 and 3; every byte must be the one-process golden's.
#   tests/mpi/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/tests/support/build.sh"
binary=$(configure_and_build build-mpi -DCMAKE_BUILD_TYPE=Release -DGADRIN_MPI=ON \
  -DGADRIN_TESTS=OFF -DGADRIN_BENCH=OFF -DGADRIN_WERROR=ON)
cmake --build build-mpi -j "${JOBS:-2}" --target gadrin-mpi >/dev/null

# Three populations (no tie draws), six populations, ties everywhere (da
# clamped to zero), inapplicable replicates, pairwise deletion, statistics,
# the partition dumps of every replicate tree in order (-u).
cases="replicates_three_populations npop6_tamura_nei_bootstrap replicates_tie_heavy
bootstrap_ninap pairwise_rna_gappy_k2p_bootstrap pairwise_replicates_without_shared_site_redrawn
stats_woodmouse_k2p_bootstrap long_newick_svg_table_bootstrap
verbosity_partitions_four_populations_replicates"

mpirun_options=(--oversubscribe)
[ "$(id -u)" -ne 0 ] || mpirun_options+=(--allow-run-as-root)
wrapper=$(mktemp)
trap 'rm -f "$wrapper"' EXIT
failed=0
for ranks in 1 2 3; do
  cat >"$wrapper" <<WRAP
#!/bin/sh
exec mpirun ${mpirun_options[*]} -n $ranks "$root/build-mpi/gadrin-mpi" "\$@"
WRAP
  chmod +x "$wrapper"
  for name in $cases; do
    if ! tests/e2e/run_cases.sh "$wrapper" tests/e2e "$root/build-mpi/e2e-$ranks" "$name" >/dev/null; then
      echo "mpi: $name differs with $ranks processes (outputs in build-mpi/e2e-$ranks)"
      failed=1
    fi
  done
done
[ $failed -eq 0 ] && echo "mpi: $(wc -w <<<"$cases") golden cases give the same bytes with 1, 2 and 3 processes"
exit $failed
