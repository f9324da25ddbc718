// Reading the inputs of an analysis from their files, as the program and the
// library read them: the sequence file in any format, the population file
// and the sample map.
#pragma once

#include <cstdio>
#include <optional>

#include "input/alignment.h"
#include "input/formats.h"
#include "input/source.h"

namespace gadrin {

// Where reading reports what is not an error.
struct ReadStreams {
  // The report stream: a file that cannot be opened again for its second
  // reading is reported there (as an Error for it).
  std::FILE* report = nullptr;
  // Warnings on standard output (a file that changed between its readings),
  // and on standard error (sequences a map leaves out); none when null.
  std::FILE* out_warnings = nullptr;
  std::FILE* err_warnings = nullptr;
};

// The sequence file of `source` (opened by the caller at its start) into
// `a`: in `format`, or the one its content shows; `amino` chooses the
// letters of the formats other than the classic one. Returns the format read.
Format read_sequence_file(InputSource& source, std::optional<Format> format, bool amino,
                        const ReadStreams& streams, SequenceData& a);

// A classic population file for an alignment of nseq sequences.
void read_population_file(InputSource& source, int nseq, const ReadStreams& streams,
                          PopulationTable& p);

// A sample map: the alignment is reordered so that each population is a run
// of consecutive sequences.
void read_popmap_file(InputSource& source, const ReadStreams& streams, SequenceData& a,
                      PopulationTable& p);

// An InputSource for `name` over `stream` (open at its start), read whole
// when it is a pipe or gzip.
[[nodiscard]] InputSource load(const std::string& name, FilePtr stream);

}  // namespace gadrin
