// Input files as the run reads them. A regular file is read from disk, and
// read again by reopening it by name; a pipe, a FIFO, /dev/stdin or any
// other file that is not regular is read once into memory, and so is a file
// in gzip format (decompressed on the way, multi-member files included), so
// that every reading pass sees the same bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/files.h"

namespace gadrin {

struct InputSource {
  std::string name;        // as named on the command line
  FilePtr stream;          // open at the start of a regular file (first pass)
  bool in_memory = false;  // read whole into `text`
  std::string text;        // the whole content, decompressed, when in_memory
  bool device = false;     // a character device, such as /dev/null
};

// Reads a pipe or a gzip file whole into memory; a regular uncompressed
// file stays open at its start. Sets `device`. A corrupt or truncated gzip
// stream, or a read error, prints "FILE: ..." on standard error and ends the
// process with status 1.
void load_source(InputSource& source);

// Up to `limit` bytes from the start of the content, for telling formats
// apart; a regular file is rewound afterwards.
[[nodiscard]] std::string source_prefix(InputSource& source, std::size_t limit);

// Whether the content, past a byte-order mark, holds nothing but spaces,
// tabs, carriage returns and line feeds (zero bytes included). A regular
// file is read up to its first other byte, then rewound.
[[nodiscard]] bool source_is_blank(InputSource& source);

// The whole content: the memory copy, or a regular file read to its end.
[[nodiscard]] std::string_view source_text(InputSource& source);

// A stream over the memory copy, at its start.
[[nodiscard]] FilePtr memory_stream(const std::string& text);

// Whether `bytes` start with the gzip magic number.
[[nodiscard]] bool is_gzip(std::string_view bytes);

// `text` without the UTF-8 byte-order mark (EF BB BF) it starts with, if
// any. The alignment formats other than the classic one, the population
// file and the population map skip one.
[[nodiscard]] std::string_view without_bom(std::string_view text);

// The decompressed content of gzip data, every member in turn. On corrupt
// or truncated data, prints "FILE: ..." naming `name` on standard error and
// ends the process with status 1.
[[nodiscard]] std::string gunzip(std::string_view data, const char* name);

}  // namespace gadrin
