#include "base/files.h"

#include <cstring>

namespace gadrin {

int read_line(std::FILE* stream, std::string& line, std::int64_t& count) {
  line.clear();
  count = 0;
  for (;;) {
    int c = std::getc(stream);
    if (c == EOF) return -1;
    if (c == '\r') {
      // A carriage return just before a line feed is part of the line break.
      const int after = std::getc(stream);
      if (after == '\n') {
        c = after;
      } else {
        std::ungetc(after, stream);
      }
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') return 0;
    if (c != ' ' && c != '\t') ++count;
  }
}

void clear_buffer(char* buffer, int n) {
  if (n > 0) std::memset(buffer, 0, static_cast<std::size_t>(n));
}

}  // namespace gadrin
