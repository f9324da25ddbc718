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

# VCF and BCF inputs: indexed files whose chromosomes or regions the ranks
# share (two chromosomes; regions; BED windows of chromosomes without
# records; a site list; a BCF whose header lists its chromosomes in another
# order than its records; the report with block bootstrap, jackknife, plot
# and --verbose counters; failures in the first, the second or both
# chromosomes, and in a region), files without an index that rank 0 reads
# alone (plain, truncated), and failures of the whole run's data.
genome_cases="genome_dmel_pi_dxy_fst genome_dmel_all_stats genome_dmel_hudson_sliding genome_dmel_region
genome_dmel_threads genome_bcf_region genome_bcf_file_order genome_report genome_bootstrap genome_jackknife
genome_window_blocks genome_windows_beside genome_plot genome_verbose genome_tree_from_dxy genome_tiny_all
genome_tiny_bed genome_tiny_sites genome_no_invariant genome_split_bed genome_split_report
genome_error_truncated genome_error_truncated_block genome_error_allele_index genome_error_chromosome_back
genome_error_no_index genome_error_one_block genome_error_one_block_bootstrap genome_error_map_sample
genome_error_second_chromosome genome_error_both_chromosomes genome_error_second_region"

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
  for name in $cases $genome_cases; do
    if ! tests/e2e/run_cases.sh "$wrapper" tests/e2e "$root/build-mpi/e2e-$ranks" "$name" >"$log"; then
      grep '^  failed: ' "$log" | sed "s/^  failed: /mpi: differs with $ranks processes: /"
      failed=1
    fi
  done
done
count=$(wc -w <<<"$cases $genome_cases")
[ $failed -eq 0 ] && echo "mpi: $count golden cases give the same bytes with 1, 2 and 3 processes (outputs in build-mpi/e2e-K)"
exit $failed
