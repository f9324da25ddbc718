#!/usr/bin/env bash
# Golden cases under MPI: builds gadrin-mpi (-DGADRIN_MPI=ON, in build-mpi)
# and runs a set of one-process golden cases with `mpirun -n K gadrin-mpi`
# for K = 1, 2 and 3; every byte (streams, status, files) must be the
# one-process golden's.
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

# The VCF and BCF cases (genome_*): indexed files whose chromosomes or
# regions the ranks share (two chromosomes, regions, BED windows of
# chromosomes without records, a BCF whose header lists its chromosomes in
# another order than its records, failures in either chromosome), files
# without an index that rank 0 reads alone, and the errors of the options.
genome_cases='genome_*'

# -q: mpirun adds no lines of its own when a run fails, so that the
# messages are gadrin's alone.
mpirun_options=(-q --oversubscribe)
[ "$(id -u)" -ne 0 ] || mpirun_options+=(--allow-run-as-root)
wrapper=$(mktemp)
log=$(mktemp)
trap 'rm -f "$wrapper" "$log"' EXIT
failed=0
for ranks in 1 2 3; do
  cat >"$wrapper" <<WRAP
#!/bin/sh
exec mpirun ${mpirun_options[*]} -n $ranks "$root/build-mpi/gadrin-mpi" "\$@"
WRAP
  chmod +x "$wrapper"
  for name in $cases "$genome_cases"; do
    if ! tests/e2e/run_cases.sh "$wrapper" tests/e2e "$root/build-mpi/e2e-$ranks" "$name" >"$log"; then
      grep '^  failed: ' "$log" | sed "s/^  failed: /mpi: differs with $ranks processes: /"
      failed=1
    fi
  done
done
count=$(( $(wc -w <<<"$cases") + $(find tests/e2e/cases -mindepth 1 -maxdepth 1 -name "$genome_cases" | wc -l) ))
[ $failed -eq 0 ] && echo "mpi: $count golden cases give the same bytes with 1, 2 and 3 processes (outputs in build-mpi/e2e-K)"
exit $failed
