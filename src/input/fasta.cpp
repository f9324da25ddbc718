// The FASTA reader: '>' lines name the records, the lines up to the next
// one hold their sequence.
#include <string_view>
#include <vector>

#include "input/records.h"

namespace gadrin::alignment_text {

std::vector<Record> read_fasta_records(std::string_view text, const char* file) {
  std::vector<Record> records;
  Lines lines(text);
  for (Line line; lines.next(line);) {
    // Lines are trimmed, and blank lines are skipped anywhere, including between a record's
    // sequence lines.
    const std::string_view t = trim(line.text);
    if (t.empty()) continue;
    if (t[0] == '>') {
      // Only the first word after '>' becomes the name.
      const std::vector<std::string_view> name = words(t.substr(1), 1);
      if (name.empty())
        fail(file, {line.number, "empty name after '>', expected a name right after it"});
      records.emplace_back(name[0], line.number);
      continue;
    }
    // Sequence lines need a '>' line before them to belong to.
    if (records.empty())
      fail(file, {line.number, "sequence data before the first '>' line, expected '>NAME' first"});
    // Each trimmed line is appended to the most recent record.
    records.back().add(t, line.number);
  }
  if (records.empty())
    fail(file, {0, "no sequence found, expected '>NAME' lines, each followed by sequence lines"});
  return records;
}

}  // namespace gadrin::alignment_text
