// The public interface of the windows (gadrin/genome.h) over the window run.
#include "gadrin/genome.h"

#include "gadrin/gadrin.h"
#include "genome/window_run.h"
#include "output/window_files.h"

namespace gadrin {

std::size_t Column::size() const {
  switch (type) {
    case Type::text: return text.size();
    case Type::integer: return integers.size();
    case Type::real: return reals.size();
  }
  // Reached only for a type value outside the three the switch names.
  return 0;
}

const Column& Table::column(const std::string& wanted) const {
  for (const Column& c : columns)
    if (c.name == wanted) return c;
  throw Error("table " + name + " has no column " + wanted + "\n");
}

const Table& WindowTables::at(const std::string& wanted) const {
  for (const Table& t : tables)
    if (t.name == wanted) return t;
  throw Error("no " + wanted + " table: it was not asked for\n");
}

WindowTables windows(const std::string& vcf, const std::string& popmap, const WindowOptions& options) {
  WindowTables result;
  VcfWindowRun run(vcf, popmap, options, result.warnings);
  const WindowLayout& layout = run.layout();
  // The tables are built from the layout before run() starts, since each window's callback appends
  // its row to them in place.
  result.tables = window_tables(layout);
  run.run([&](const Window& w) { append_window(result.tables, layout, w); }, result.warnings);
  return result;
}

WindowTables windows(const Alignment& alignment, const Populations& populations, const std::string& name,
                     const WindowOptions& options) {
  // The check compares addresses: populations whose source() is not this alignment's data object
  // are refused, even when equal in content.
  if (populations.source() != &alignment.data())
    throw Error("the populations were made for another alignment\n");
  if (alignment.amino()) throw Error("windows count nucleotides: the alignment was read as amino acids\n");
  // When ordered() is non-null its data is read in place of the alignment's, with the same
  // population table.
  const SequenceData& data = populations.ordered() ? *populations.ordered() : alignment.data();
  WindowTables result;
  const WindowLayout layout = alignment_window_layout(populations.table(), options);
  result.tables = window_tables(layout);
  alignment_window_run(data, populations.table(), name, options,
                       [&](const Window& w) { append_window(result.tables, layout, w); }, result.warnings);
  return result;
}

}  // namespace gadrin
