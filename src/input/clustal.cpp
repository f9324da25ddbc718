// The Clustal reader: a CLUSTAL header line, then blocks of "name chars"
// lines that list the same names in the same order.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "input/records.h"

namespace gadrin::alignment_text {

std::vector<Record> read_clustal_records(std::string_view text, const char* file) {
  Lines lines(text);
  Line line;
  bool header = false;
  // Leading blank lines are skipped; the first nonblank line, once trimmed, must start with
  // CLUSTAL.
  while (!header && lines.next(line)) {
    const std::string_view t = trim(line.text);
    if (t.empty()) continue;
    if (!t.starts_with("CLUSTAL"))
      fail(file, {line.number, "expected a first line starting with CLUSTAL"});
    header = true;
  }
  if (!header) fail(file, {0, "empty file, expected a first line starting with CLUSTAL"});

  std::vector<Record> records;
  bool first_block = true;
  bool in_block = false;
  std::size_t row = 0;        // rows of the current block so far
  std::size_t last_line = 0;  // of the block's last row
  // Runs at each blank line and at the end of the text, acting only after some row. The first
  // block fixes the names and their count; a later block that is short fails. Example: with three
  // names in the first block, a block of two rows fails with "holds 2 of the 3", naming the third
  // as expected.
  auto end_block = [&] {
    if (!in_block) return;
    in_block = false;
    if (first_block) {
      first_block = false;
    } else if (row < records.size()) {
      fail(file, {last_line, printed("block holds %zu of the %zu sequences of the first block, "
                                     "expected '%s' next",
                                     row, records.size(), shown(records[row].name).c_str())});
    }
  };
  while (lines.next(line)) {
    if (is_blank_line(line.text)) {
      end_block();
      continue;
    }
    // A line that starts with a blank is a conservation line: it neither counts as a row nor ends
    // the block.
    if (is_blank(line.text[0])) continue;  // conservation marks
    std::size_t e = 0;
    while (e < line.text.size() && !is_blank(line.text[e])) ++e;
    const std::string_view name = line.text.substr(0, e);
    std::string_view data = trim(line.text.substr(e));
    // A last word of digits after the characters is the position count.
    const std::size_t last = data.find_last_of(" \t");
    // Example: "ACGT-- 60" leaves "ACGT--"; only a final word made wholly of digits is dropped.
    if (last != std::string_view::npos &&
        std::all_of(data.begin() + static_cast<std::ptrdiff_t>(last) + 1, data.end(), is_digit))
      data = data.substr(0, last);

    if (!in_block) {
      in_block = true;
      row = 0;
    }
    last_line = line.number;
    if (first_block) {
      records.emplace_back(name, line.number).add(data, line.number);
    } else if (row >= records.size()) {
      fail(file, {line.number, printed("sequence '%s' beyond the %zu sequences of the first block, "
                                       "expected a blank line before the next block",
                                       shown(name).c_str(), records.size())});
    } else if (records[row].name != name) {
      fail(file, {line.number, printed("sequence '%s' where the first block has '%s', expected "
                                       "the names in the order of the first block",
                                       shown(name).c_str(), shown(records[row].name).c_str())});
    } else {
      records[row].add(data, line.number);
    }
    ++row;
  }
  end_block();
  // Reached when only the header, blank lines or conservation lines follow it.
  if (records.empty())
    fail(file, {0,
                "no sequence found after the CLUSTAL line, expected blocks of lines 'NAME "
                "characters'"});
  return records;
}

}  // namespace gadrin::alignment_text
