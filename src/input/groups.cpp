/*
 * Gives each population of a PopulationTable a group. read_groups turns the file's lines into
 * entries. apply_groups matches the entries to population indices and requires every population to
 * be covered. set_groups numbers the groups by first appearance and writes pops.group and
 * pops.group_names only after its checks pass.
 */
#include "input/groups.h"

#include "input/popmap.h"

#include <unordered_map>
#include <utility>

#include "base/fatal.h"
#include "input/source.h"

namespace gadrin {

std::vector<GroupEntry> read_groups(std::string_view text, const char* file) {
  std::vector<GroupEntry> entries;
  // Keys are views into `text` and are used only during this call; the value is the first line,
  // quoted when a population repeats.
  std::unordered_map<std::string_view, int> seen;  // population -> line
  for_each_map_line(text, [&](int line_number, const std::vector<std::string_view>& fields) {
    if (fields.size() != 2)
      fatal(stderr, "%s:%d: expected a population name and a group name, found %zu field%s\n", file,
            line_number, fields.size(), fields.size() == 1 ? "" : "s");
    if (const auto it = seen.find(fields[0]); it != seen.end())
      fatal(stderr, "%s:%d: population '%.*s' is listed twice (first on line %d)\n", file,
            line_number, static_cast<int>(fields[0].size()), fields[0].data(), it->second);
    seen.emplace(fields[0], line_number);
    entries.push_back({std::string(fields[0]), std::string(fields[1]), line_number});
  });
  return entries;
}

void apply_groups(const std::vector<GroupEntry>& entries, const char* file, PopulationTable& pops) {
  std::unordered_map<std::string, int> number;
  for (int p = 0; p < pops.npop; ++p) number.emplace(pops.names[p], p);
  std::vector<std::string> group_of(static_cast<std::size_t>(pops.npop));
  std::vector<bool> given(static_cast<std::size_t>(pops.npop), false);
  // A population given twice would have its later entry overwrite the earlier one; read_groups
  // already rejects that.
  for (const GroupEntry& e : entries) {
    const auto it = number.find(e.population);
    if (it == number.end())
      fatal(stderr, "%s:%d: population '%s' is not among the populations\n", file, e.line,
            e.population.c_str());
    group_of[static_cast<std::size_t>(it->second)] = e.group;
    given[static_cast<std::size_t>(it->second)] = true;
  }
  for (int p = 0; p < pops.npop; ++p)
    if (!given[static_cast<std::size_t>(p)])
      fatal(stderr, "%s: population '%s' has no group\n", file, pops.names[p]);
  set_groups(group_of, file, pops);
}

void set_groups(const std::vector<std::string>& group_of, const char* file, PopulationTable& pops) {
  std::unordered_map<std::string, int> number;
  std::vector<std::string> names;
  std::vector<int> group;
  std::vector<int> size;
  for (const std::string& name : group_of) {
    // Example: group_of {"A","B","A"} gives group {0,1,0}, names {A,B} and size {2,1}; the first
    // group has two populations, so both checks pass. {"A","B"} fails the second check and
    // {"A","A"} the first.
    const auto [it, added] = number.emplace(name, static_cast<int>(names.size()));
    if (added) {
      names.push_back(name);
      size.push_back(0);
    }
    group.push_back(it->second);
    ++size[static_cast<std::size_t>(it->second)];
  }
  if (names.size() < 2)
    fatal(stderr, "%s: the groups name %zu group; at least two are needed\n", file, names.size());
  bool nested = false;
  for (const int s : size) nested = nested || s >= 2;
  if (!nested)
    fatal(stderr,
          "%s: every group holds one population; a group of two populations or more is needed\n",
          file);
  pops.group = std::move(group);
  pops.group_names = std::move(names);
}

}  // namespace gadrin
