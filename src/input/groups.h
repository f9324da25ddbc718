// Groups of populations, for the AMOVA among groups: a group file names the
// group of each population, one line each, the population's name and its
// group's name separated by tabs or spaces (`#` starts a comment, blank
// lines are ignored, a UTF-8 byte-order mark at the start is skipped); a
// sample map may give them instead in a third column (input/popmap.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/alignment.h"

namespace gadrin {

struct GroupEntry {
  std::string population;
  std::string group;
  int line;  // counted from 1
};

// Parses a group file. A line without exactly two fields, or a population
// listed twice, throws "FILE:LINE: ...".
[[nodiscard]] std::vector<GroupEntry> read_groups(std::string_view text, const char* file);

// Gives each population of `pops` its group from the file's entries. A
// population the populations lack, a population without a group, or groups
// that make no hierarchy (see set_groups) throw "FILE...: ...".
void apply_groups(const std::vector<GroupEntry>& entries, const char* file, PopulationTable& pops);

// Gives population p the group named group_of[p]; groups are numbered in
// the order they first appear. Fewer than two groups, or no group holding
// two populations or more, throw "FILE: ...".
void set_groups(const std::vector<std::string>& group_of, const char* file, PopulationTable& pops);

}  // namespace gadrin
