/*
 * Parses a sample-to-population map and applies it to an alignment. read_popmap splits the text
 * into lines and blank-separated fields, requires two or three fields on every line, and records
 * each sequence, its population and optional group as an entry. apply_popmap takes those entries
 * and an alignment whose names must be unique. It groups the sequences by population, in order of
 * first appearance, and drops the unlisted ones. It resolves "." sites against the first sequence
 * before rewriting the site rows and names in the new order, then fills the population table with
 * consecutive runs. read_popmap must run first; apply_popmap only reads the map it returns.
 */
#include "input/popmap.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <unordered_map>

#include "base/fatal.h"
#include "input/groups.h"
#include "input/source.h"

namespace gadrin {
namespace {

// Newline is not listed because lines are split on '\n' before fields are taken; '\r' is, so a
// CRLF line ending leaves no stray field.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::vector<std::string_view> map_fields(std::string_view line) {
  // The comment is cut before splitting, so a '#' inside a word ends the line there: "s1 popA#x"
  // yields "s1" and "popA".
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // Trailing blanks leave start equal to i, so no empty field is added.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

void for_each_map_line(
    std::string_view text,
    const std::function<void(int line, const std::vector<std::string_view>& fields)>& take) {
  text = without_bom(text);
  int line_number = 0;
  // Every line counts toward line_number, blank or not, so reported numbers match the file. A
  // final '\n' ends the loop because start then equals the size, so it adds no empty last line.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    const std::vector<std::string_view> fields = map_fields(line);
    if (!fields.empty()) take(line_number, fields);
  }
}

std::string first_names(const std::vector<std::string>& names, std::size_t count) {
  std::string list;
  for (std::size_t k = 0; k < names.size() && k < count; ++k) {
    if (k > 0) list += ", ";
    list += "'" + names[k] + "'";
  }
  // With seven names and count 5, the result is five quoted names and then ", ...".
  if (names.size() > count) list += ", ...";
  return list;
}


PopMap read_popmap(std::string_view text, const char* file) {
  PopMap map;
  std::unordered_map<std::string_view, int> seen;  // sequence name -> line
  int first_line = 0;  // the first line of data, whose fields every line has
  for_each_map_line(text, [&](int line_number, const std::vector<std::string_view>& fields) {
    if (fields.size() != 2 && fields.size() != 3)
      fatal(stderr,
            "%s:%d: expected a sequence name, a population name and optionally a group name, "
            "found %zu field%s\n",
            file, line_number, fields.size(), fields.size() == 1 ? "" : "s");
    // The first data line decides whether the map is grouped, and every later line must match it.
    if (first_line == 0) {
      first_line = line_number;
      map.grouped = fields.size() == 3;
    } else if ((fields.size() == 3) != map.grouped) {
      fatal(stderr,
            "%s:%d: found %zu fields where line %d has %d: give every sample its population's "
            "group, or none\n",
            file, line_number, fields.size(), first_line, map.grouped ? 3 : 2);
    }
    // A name is checked against earlier lines before it is recorded, so the second listing is the
    // one reported.
    if (const auto it = seen.find(fields[0]); it != seen.end())
      fatal(stderr, "%s:%d: sequence '%.*s' is listed twice (first on line %d)\n", file,
            line_number, static_cast<int>(fields[0].size()), fields[0].data(), it->second);
    seen.emplace(fields[0], line_number);
    map.entries.push_back({std::string(fields[0]), std::string(fields[1]), line_number,
                           map.grouped ? std::string(fields[2]) : std::string()});
  });
  return map;
}

std::vector<int> apply_popmap(const PopMap& map, const char* file, SequenceData& a, PopulationTable& pops,
                  std::FILE* warnings) {
  // Sequence names of the alignment, each once.
  std::unordered_map<std::string_view, int> index;
  // A name that appears twice in the alignment would make the map lookup ambiguous, so it is fatal
  // here, before any entry is matched.
  for (int q = 0; q < a.nseq; ++q) {
    const std::string_view name(a.names[q]);
    if (const auto it = index.find(name); it != index.end())
      fatal(stderr,
            "%s: the alignment holds sequence '%s' twice (sequences %d and %d): the map cannot "
            "tell them apart\n",
            file, a.names[q], it->second + 1, q + 1);
    index.emplace(name, q);
  }

  // Populations in order of first appearance, with their sequences in
  // alignment order.
  std::vector<std::string> names;
  std::unordered_map<std::string_view, int> number;
  std::vector<int> population_of(static_cast<std::size_t>(a.nseq), -1);
  // These pointers refer into map.entries, which is const here and so stays in place for the whole
  // call.
  std::vector<const PopMapEntry*> grouped_by;  // per population: the line that names its group
  for (const PopMapEntry& e : map.entries) {
    const auto it = index.find(e.sequence);
    if (it == index.end())
      fatal(stderr, "%s:%d: sequence '%s' is not in the alignment\n", file, e.line,
            e.sequence.c_str());
    // Keys view the map's own strings, which outlive this call.
    const auto [p, added] = number.emplace(e.population, static_cast<int>(names.size()));
    if (added) {
      names.push_back(e.population);
      grouped_by.push_back(&e);
    }
    // Each entry is compared with the first entry of its population. In an ungrouped map both
    // groups are empty, so this never fails.
    const PopMapEntry& first = *grouped_by[static_cast<std::size_t>(p->second)];
    if (e.group != first.group)
      fatal(stderr, "%s:%d: population '%s' is in group '%s' here but in group '%s' on line %d\n",
            file, e.line, e.population.c_str(), e.group.c_str(), first.group.c_str(), first.line);
    population_of[static_cast<std::size_t>(it->second)] = p->second;
  }
  const int npop = static_cast<int>(names.size());
  if (npop < 2)
    fatal(stderr, "%s: the map names %d population%s; at least two are needed\n", file, npop,
          npop == 1 ? "" : "s");

  // Members are gathered by scanning q upward, so each population keeps alignment order whatever
  // the order of the map lines.
  std::vector<std::vector<int>> members(static_cast<std::size_t>(npop));
  std::vector<std::string> group_of;
  if (map.grouped)
    for (const PopMapEntry* e : grouped_by) group_of.push_back(e->group);
  std::vector<std::string> left_out;
  for (int q = 0; q < a.nseq; ++q) {
    const int p = population_of[static_cast<std::size_t>(q)];
    if (p < 0) {
      left_out.emplace_back(a.names[q]);
    } else {
      members[static_cast<std::size_t>(p)].push_back(q);
    }
  }
  for (int p = 0; p < npop; ++p) {
    const std::size_t size = members[static_cast<std::size_t>(p)].size();
    if (size < 2)
      fatal(stderr, "%s: population '%s' has %zu sequence; at least two are needed\n", file,
            names[static_cast<std::size_t>(p)].c_str(), size);
  }
  if (!left_out.empty() && warnings != nullptr)
    std::fprintf(warnings,
                 "warning: %zu sequence%s of the alignment %s not in the population map %s and "
                 "left out: %s\n",
                 left_out.size(), left_out.size() == 1 ? "" : "s",
                 left_out.size() == 1 ? "is" : "are", file, first_names(left_out, 5).c_str());

  // Example: members {0,2} for the first population and {1,3} for the second give the order
  // {0,2,1,3}.
  std::vector<int> order;
  for (const std::vector<int>& m : members) order.insert(order.end(), m.begin(), m.end());
  const int kept = static_cast<int>(order.size());

  // Site rows: a "." copies the first sequence's character, before the
  // first sequence may move; where that character is itself a ".", the
  // site holds no usable base there, which "?" says in both alphabets.
  std::vector<char> row(static_cast<std::size_t>(kept));
  for (int s = 0; s < a.nsite; ++s) {
    char* site = a.seqs[s];
    // This runs before the row is rewritten because site[0] is the first sequence as read, which
    // may move or be dropped. When site[0] is itself '.', starting at q = 0 turns it into '?' as
    // well.
    if (a.nseq > 0 && site[0] == '.') {
      for (int q = 0; q < a.nseq; ++q)
        if (site[q] == '.') site[q] = '?';
    } else {
      for (int q = 1; q < a.nseq; ++q)
        if (site[q] == '.') site[q] = site[0];
    }
    for (int k = 0; k < kept; ++k) row[static_cast<std::size_t>(k)] = site[order[static_cast<std::size_t>(k)]];
    // Only the first kept bytes are overwritten. The rest of the row lies beyond the new nseq.
    std::memcpy(site, row.data(), row.size());
  }

  // Names: rows are maxnm + 1 wide, zero-terminated.
  std::vector<std::string> old_names;
  old_names.reserve(static_cast<std::size_t>(a.nseq));
  // The names are copied first because writing row k in place could overwrite the name of a later
  // sequence still to be moved, since order[k] may exceed k.
  for (int q = 0; q < a.nseq; ++q) old_names.emplace_back(a.names[q]);
  for (int k = 0; k < kept; ++k) {
    const std::string& name = old_names[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    // Clearing the whole row keeps a shorter name from leaving the tail of the longer one that was
    // there before.
    std::memset(a.names[k], 0, static_cast<std::size_t>(a.maxnm) + 1);
    std::memcpy(a.names[k], name.data(), name.size());
  }
  // nseq changes only now, because the loops above still needed the old count.
  a.nseq = kept;

  // The population table: runs of consecutive sequences, counted from 1.
  pops.npop = npop;
  pops.maxpopnm = 0;
  for (const std::string& n : names)
    pops.maxpopnm = std::max(pops.maxpopnm, static_cast<int>(std::min<std::size_t>(n.size(), INT_MAX - 1)));
  allocate_populations(pops);
  if (map.grouped) set_groups(group_of, file, pops);
  int first = 1;
  for (int p = 0; p < npop; ++p) {
    const std::string& n = names[static_cast<std::size_t>(p)];
    std::memcpy(pops.names[p], n.data(), std::min<std::size_t>(n.size(), static_cast<std::size_t>(pops.maxpopnm)));
    const int count = static_cast<int>(members[static_cast<std::size_t>(p)].size());
    // Example: populations of 3 and 2 sequences get the rows (1,3,3) and (4,5,2).
    pops.pops[p][0] = first;
    pops.pops[p][1] = first + count - 1;
    pops.pops[p][2] = count;
    first += count;
  }
  return order;
}

}  // namespace gadrin
