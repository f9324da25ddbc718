// Sequence encoding: characters become codes in place, and the sites that
// every sequence covers (complete) and those where some sequence differs from
// the first (variable) are listed.
//
// Nucleotide codes are positions in "ATGC-*X?" (0..3 bases, 4..7 make a site
// incomplete); amino-acid codes are positions in "ACDEFGHIKLMNPQRSTVWY-?*"
// (0..19 residues, 20..22 make a site incomplete). "." copies the code of
// sequence 0 at the same site.
#pragma once

#include <array>

#include "base/parameters.h"
#include "input/alignment.h"

namespace gadrin {

// Site classes.
inline constexpr int kInvariantSite = 0;   // complete and invariant, or not examined
inline constexpr int kIncompleteSite = 1;
inline constexpr int kVariableSite = 2;    // complete and variable

// Codes the nucleotide sites of `a.seqs` in place, those whose codon
// position ((site mod 3) + 1) has a nonzero flag, filling the complete- and
// variable-site lists with their counts and the class of every site. An
// invalid character prints "seq %d site %d  invalid base %c %x" on standard
// output and ends the process with status 1. Returns 0.
//
// Under pairwise deletion every examined site is coded and listed in
// `complete` (the sites pairs are compared on); `variable` lists those where
// some sequence lacks a base or differs from the first (class
// kVariableSite), the others being the same base in every sequence. No site
// to compare, no base at any of them, or a sequence without a base at any of
// them prints "pairwise deletion: ..." on standard error and ends the
// process with status 1.
int code_nucleotides(SequenceData& a, const std::array<int, 3>& codon,
                     Deletion deletion = Deletion::complete);

// The same for amino acids, on every site ("invalid amn" for a bad character).
int code_amino_acids(SequenceData& a, Deletion deletion = Deletion::complete);

}  // namespace gadrin
