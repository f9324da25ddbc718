// A sample-to-population map: one line per sequence, its name and its
// population's name, and optionally the population's group (then on every
// line), separated by tabs or spaces. `#` starts a comment that
// runs to the end of the line; blank lines are ignored. A UTF-8 byte-order
// mark at the start of the map is skipped.
//
// Populations are numbered in the order in which they first appear in the
// map; inside a population the sequences keep their order in the alignment.
// The run is then the classic run on the alignment reordered that way, with
// the matching population table.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/alignment.h"

namespace gadrin {

struct PopMapEntry {
  std::string sequence;
  std::string population;
  int line;  // counted from 1
  std::string group = {};  // empty when the map gives no groups
};

struct PopMap {
  std::vector<PopMapEntry> entries;  // in file order
  bool grouped = false;              // three fields per line
};

// The blank-separated fields of one line of a map or a group file, a `#`
// comment cut off.
[[nodiscard]] std::vector<std::string_view> map_fields(std::string_view line);

// Hands `take` the fields of every line that has some, with its number
// (from 1), a byte-order mark at the start skipped.
void for_each_map_line(
    std::string_view text,
    const std::function<void(int line, const std::vector<std::string_view>& fields)>& take);

// Up to `count` names, quoted and separated by commas, "..." after them
// when there are more.
[[nodiscard]] std::string first_names(const std::vector<std::string>& names, std::size_t count);

// Parses the map. A line with one field or more than three, lines of two
// fields and of three in one map, or a sequence listed twice, throw
// "FILE:LINE: ..." for standard error.
[[nodiscard]] PopMap read_popmap(std::string_view text, const char* file);

// Reorders the sequences of `a` (names and site rows; a "." is first
// resolved against the alignment's first sequence) so that the map's
// populations are runs of consecutive sequences, drops the sequences that
// the map does not list (warning on `warnings` with their number and first
// names), and fills `pops`. A map name that the alignment lacks, a name
// that the alignment holds twice, a population with fewer than two
// sequences or fewer than two populations throw "FILE...: ..." for
// standard error. With groups, the samples of one population naming
// different groups, fewer than two groups, or no group of two populations
// or more throw too.
// Returns the index in the alignment as read of each sequence kept, in the
// new order.
std::vector<int> apply_popmap(const PopMap& map, const char* file, SequenceData& a,
                              PopulationTable& pops, std::FILE* warnings);

}  // namespace gadrin
