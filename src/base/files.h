// File handles and line reading shared by the readers and the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace gadrin {

struct FileCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
// An open stream, closed when the handle goes.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads one line, of any length, into `line` (cleared first), the line feed
// included; a carriage return just before the line feed is dropped. `count`
// is the number of characters other than space, tab and line feed. Returns 0
// after a line feed and -1 at the end of the file.
int read_line(std::FILE* stream, std::string& line, std::int64_t& count);

// Sets n bytes from `buffer` to zero; nothing for n <= 0.
void clear_buffer(char* buffer, int n);

}  // namespace gadrin
