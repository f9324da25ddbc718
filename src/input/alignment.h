// The input of a run as the readers leave it: the alignment and the
// populations, with their sizes.
#pragma once

#include <string>
#include <vector>

#include "storage/storage.h"

namespace gadrin {

// Sequences, their names and, once coded, their site lists.
struct SequenceData {
  int nseq = 0;
  int nsite = 0;
  int maxnm = 0;       // longest name
  CharMatrix names;    // nseq x (maxnm + 1), zero-terminated names
  CharMatrix seqs;     // nsite x nseq, row = site: characters as read, then codes
  int ncomplete = 0;   // sites where every sequence has a base (or residue)
  int nvariable = 0;   // complete sites where some sequence differs from the first
  IntVector complete;  // nsite: the complete sites, in order
  IntVector variable;  // nsite: the variable sites, in order
  IntVector site_class;  // nsite: kVariableSite, kIncompleteSite or kInvariantSite
};

// Populations: runs of consecutive sequences.
struct PopulationTable {
  int npop = 0;
  int maxpopnm = 0;  // longest name
  CharMatrix names;  // npop x (maxpopnm + 1), zero-terminated names
  IntMatrix pops;    // npop x 3: first, last (counted from 1, inclusive), count
  // Groups of populations, when given (a map's third column, --groups):
  // group[p] is population p's group, counted from 0 in the order the
  // groups first appear, named group_names[group[p]]. Empty without groups.
  std::vector<int> group;
  std::vector<std::string> group_names;
};

// Allocates the containers of an alignment of nseq x nsite with names of up
// to maxnm characters (set beforehand); names are zero-filled.
void allocate_alignment(SequenceData& a);

// Fills `a` from sequences read whole (names and characters, all of one
// length), releasing each string once copied.
void fill_alignment(SequenceData& a, std::vector<std::string>& names, std::vector<std::string>& seqs);

// The sequences `order` of an uncoded alignment, in that order, with their
// names. With `resolve_dots`, a "." is first resolved against the
// alignment's first sequence (as a map's reordering does).
[[nodiscard]] SequenceData copy_sequences(const SequenceData& from, const std::vector<int>& order,
                                          bool resolve_dots);

// Allocates the containers of npop populations with names of up to
// maxpopnm characters (set beforehand); names and table are zero-filled.
void allocate_populations(PopulationTable& p);

}  // namespace gadrin
