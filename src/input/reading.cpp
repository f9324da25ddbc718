#include "input/reading.h"

#include <string>
#include <utility>

#include "base/fatal.h"
#include "input/popfile.h"
#include "input/popmap.h"
#include "input/seqfile.h"

namespace gadrin {
namespace {

// Opens an input file for its second pass; the failure goes to the report stream.
FilePtr reopen(const std::string& name, std::FILE* report, const char* message) {
  FilePtr stream(std::fopen(name.c_str(), "r"));
  if (!stream) fatal(report, message, name.c_str());
  return stream;
}

// Bytes read from the start of the sequence file to tell its format.
constexpr std::size_t kFormatPrefix = 4096;

// A stream for the first reading pass: the memory copy, or the file as the
// caller opened it.
FilePtr first_pass(InputSource& source) {
  return source.in_memory ? memory_stream(source.text) : std::move(source.stream);
}

// A stream for the second pass: the memory copy again, or the file reopened
// by name (a failure goes to the report stream).
FilePtr second_pass(InputSource& source, std::FILE* report, const char* message) {
  return source.in_memory ? memory_stream(source.text) : reopen(source.name, report, message);
}

}  // namespace

InputSource load(const std::string& name, FilePtr stream) {
  InputSource source;
  source.name = name;
  source.stream = std::move(stream);
  load_source(source);
  return source;
}

Format read_sequence_file(InputSource& source, std::optional<Format> format, bool amino,
                        const ReadStreams& streams, SequenceData& a) {
  // A file of blanks holds no alignment in any format. A character device
  // such as /dev/null, with the format left to detection, is the exception:
  // it reads as a classic file of no sequences, so that the population file
  // or map is still read and checked against an empty alignment.
  if ((format || !source.device) && source_is_blank(source))
    fatal(stderr, "%s: the sequence file is empty\n", source.name.c_str());
  const Format f = format ? *format : detect_format(source_prefix(source, kFormatPrefix));
  if (f != Format::classic) {
    RawAlignment raw = read_formatted(source_text(source), f, source.name.c_str(), amino);
    std::string().swap(source.text);
    fill_alignment(a, raw.names, raw.seqs);
    return f;
  }
  read_seq_dims(first_pass(source).get(), a.nseq, a.nsite, a.maxnm);
  FilePtr stream = second_pass(source, streams.report, "Can't open sequence file %s\n");
  allocate_alignment(a);
  read_seqs(stream.get(), a.nseq, a.nsite, a.seqs, a.names, a.maxnm, streams.out_warnings);
  return f;
}

void read_population_file(InputSource& source, int nseq, const ReadStreams& streams,
                          PopulationTable& p) {
  read_pop_dims(first_pass(source).get(), p.npop, p.maxpopnm, nseq, streams.out_warnings);
  allocate_populations(p);
  FilePtr stream = second_pass(source, streams.report, "Can't open poplation file %s\n");
  read_pops(stream.get(), p.npop, p.names, p.pops, nseq, p.maxpopnm, streams.out_warnings);
}

void read_popmap_file(InputSource& source, const ReadStreams& streams, SequenceData& a,
                      PopulationTable& p) {
  const PopMap map = read_popmap(source_text(source), source.name.c_str());
  apply_popmap(map, source.name.c_str(), a, p, streams.err_warnings);
}

}  // namespace gadrin
