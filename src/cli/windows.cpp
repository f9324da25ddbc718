/*
 * Writes the window files of --windows-out, one PREFIX_NAME.txt per table. For a VCF or BCF input,
 * run_variant_windows checks the options, reads the file through VcfWindowRun and writes each
 * window's rows as it completes, committing every file only after the run returns. For an
 * alignment, AlignmentWindowFiles computes every window first, then opens and writes the files,
 * leaving commit() to the caller. Each output name is checked against the inputs before it is
 * opened, and collected warnings go to standard error.
 */
#include "cli/windows.h"

#include <sys/stat.h>

#include "base/fatal.h"
#include "distance/methods.h"
#include "genome/vcf_reader.h"
#include "genome/window_run.h"
#include "output/window_files.h"

namespace gadrin {
namespace {

// The inputs an output must not overwrite.
std::vector<std::string> inputs_of(const Settings& s) {
  std::vector<std::string> inputs = {s.seq_name, s.pop_name, s.popmap_name, s.windows.bed, s.windows.sites};
  return inputs;
}

// Compares device and inode rather than names, so another path to the same input is still refused.
// An output that does not exist yet cannot be an input and returns at once; empty input names are
// skipped.
void refuse_input(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (!input.empty() && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      fatal(stderr, "Output file %s is an input file\n", output.c_str());
  }
}

// PREFIX_STAT.txt for each table, prepared for writing.
std::vector<OutputFile> open_files(const Settings& s, const std::vector<Table>& tables) {
  std::vector<OutputFile> files;
  for (const Table& t : tables) {
    const std::string name = s.windows_out + "_" + t.name + ".txt";
    refuse_input(name, inputs_of(s));
    files.push_back(OutputFile::open(name, "windows-out"));
  }
  return files;
}

// Clearing lets the same vector gather later warnings without printing these twice.
void print_warnings(std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::fputs(w.c_str(), stderr);
  warnings.clear();
}

// The extension outputs of an alignment's report, which a VCF run does not write.
void refuse_report_outputs(const Settings& s) {
  // Each entry refers to a name in the settings; any nonempty one stops the run.
  const struct {
    const std::string& name;
    const char* option;
  } outputs[] = {{s.newick_name, "--newick"},  {s.svg_name, "--svg"},       {s.table_name, "--table"},
                 {s.stats_name, "--stats"},    {s.matrix_name, "--matrix"},
                 {s.population_matrix_name, "--population-matrix"},
                 {s.population_matrix_da_name, "--population-matrix-da"}};
  for (const auto& o : outputs)
    if (!o.name.empty())
      fatal(stderr, "%s: %s is written for an alignment; a VCF or BCF input writes the window files of --windows-out\n",
            s.seq_name.c_str(), o.option);
}

// "dir/x.fa" gives "x.fa"; a path without '/' comes back whole.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool variant_input(const Settings& settings) {
  // A format set in the settings decides alone, and only an existing regular file is probed, so a
  // pipe or a directory counts as an alignment.
  if (settings.format) return false;
  struct stat info {};
  if (::stat(settings.seq_name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return is_variant_file(settings.seq_name);
}

void run_variant_windows(const Settings& s, StretchReading* others) {
  if (s.popmap_name.empty())
    fatal(stderr, "%s: a VCF or BCF input takes its populations from --popmap=FILE (sample<TAB>population)\n",
          s.seq_name.c_str());
  refuse_report_outputs(s);
  if (s.windows_out.empty())
    fatal(stderr, "%s: a VCF or BCF input needs --windows-out=PREFIX and --window=N or --windows=BED\n",
          s.seq_name.c_str());
  std::vector<std::string> warnings;
  VcfWindowRun run(s.seq_name, s.popmap_name, s.windows, warnings);
  print_warnings(warnings);
  const WindowLayout& layout = run.layout();
  std::vector<Table> tables = window_tables(layout);
  std::vector<OutputFile> files = open_files(s, tables);
  // Headers go first, so each file has one even when no window is produced.
  for (std::size_t k = 0; k < tables.size(); ++k) write_window_header(files[k].stream(), tables[k]);
  // Each window's rows are written as soon as it is complete.
  run.run(
      [&](const Window& w) {
        // The tables hold only the current window: appended, written to every file, then cleared,
        // so memory does not grow with the number of windows.
        append_window(tables, layout, w);
        for (std::size_t k = 0; k < tables.size(); ++k) write_window_rows(files[k].stream(), tables[k]);
        clear_rows(tables);
      },
      {}, warnings, others);
  print_warnings(warnings);
  // Files are committed only once every window has been written.
  for (OutputFile& f : files) f.commit();
}

AlignmentWindowFiles::AlignmentWindowFiles(const Settings& s, const SequenceData& alignment,
                                           const PopulationTable& populations) {
  // Without --windows-out the object stays empty, and commit() does nothing.
  if (s.windows_out.empty()) return;
  if (method_info(s.method).amino)
    fatal(stderr, "--windows-out counts nucleotides: method %d (%s) reads amino acids\n", s.method,
          method_info(s.method).short_name);
  std::vector<std::string> warnings;
  const WindowLayout layout = alignment_window_layout(populations, s.windows);
  std::vector<Table> tables = window_tables(layout);
  // Unlike the VCF run, every window accumulates in the tables before any file is opened, and they
  // are written once below.
  alignment_window_run(alignment, populations, base_name(s.seq_name), s.windows,
                       [&](const Window& w) { append_window(tables, layout, w); }, warnings);
  print_warnings(warnings);
  files_ = open_files(s, tables);
  for (std::size_t k = 0; k < tables.size(); ++k) {
    write_window_header(files_[k].stream(), tables[k]);
    write_window_rows(files_[k].stream(), tables[k]);
  }
}

void AlignmentWindowFiles::commit() {
  for (OutputFile& f : files_) f.commit();
}

}  // namespace gadrin
