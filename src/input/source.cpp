/*
 * Turns an input file into content that every reading pass sees alike. load_source decides this
 * once per file. A regular uncompressed file keeps its open stream, rewound to its start. Anything
 * else, or a file that starts with the gzip magic, is read whole into `text` and its stream
 * released, with gzip content inflated member by member. The other helpers branch on `in_memory`:
 * source_prefix and source_is_blank peek and then rewind a stream so the next pass starts over,
 * and source_text turns a stream source into a memory one on first use.
 */
#include "input/source.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/fatal.h"

namespace gadrin {
namespace {

// Appends the rest of `stream` to `out`.
void read_rest(std::FILE* stream, std::string& out, const char* name) {
  char buffer[1 << 16];
  // The loop ends on a read of 0 bytes, whether at end of file or on an error; ferror tells the
  // two apart.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) out.append(buffer, n);
  if (std::ferror(stream)) fatal(stderr, "%s: read error: %s\n", name, std::strerror(errno));
}

bool is_regular(std::FILE* stream) {
  // If fstat fails, the stream counts as not regular, so load_source reads it whole.
  struct stat info {};
  return ::fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_character_device(std::FILE* stream) {
  struct stat info {};
  return ::fstat(fileno(stream), &info) == 0 && S_ISCHR(info.st_mode);
}

bool only_blanks(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

std::string_view without_bom(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

std::string gunzip(std::string_view data, const char* name) {
  std::string out;
  z_stream z{};
  // 16 + MAX_WBITS: gzip wrapper only.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fatal(stderr, "%s: cannot start gzip decompression\n", name);
  std::size_t offset = 0;
  char buffer[1 << 16];
  for (;;) {
    // zlib counts in unsigned int: feed at most UINT_MAX bytes at a time.
    if (z.avail_in == 0 && offset < data.size()) {
      const std::size_t chunk = std::min<std::size_t>(data.size() - offset, UINT_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
      z.avail_in = static_cast<uInt>(chunk);
      offset += chunk;
    }
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int status = inflate(&z, Z_NO_FLUSH);
    // Output is drained after every call, so each inflate starts with the whole buffer free.
    out.append(buffer, sizeof buffer - z.avail_out);
    if (status == Z_STREAM_END) {
      // Another member may follow (bgzip and concatenated files).
      const std::size_t used = offset - z.avail_in;
      // With members of 100 and 80 bytes, the first end gives used = 100. A gzip header must
      // follow, and inflateReset starts the next member on the input still left in next_in.
      if (used >= data.size()) break;
      if (!is_gzip(data.substr(used))) {
        inflateEnd(&z);
        fatal(stderr, "%s: corrupt gzip data: unexpected bytes after member at byte %zu\n", name,
              used);
      }
      inflateReset(&z);
      continue;
    }
    // With all input fed and none left, Z_BUF_ERROR means the data ended before the stream's end.
    // Any other Z_BUF_ERROR just loops to feed more input or room.
    if (status == Z_BUF_ERROR && z.avail_in == 0 && offset >= data.size()) {
      inflateEnd(&z);
      fatal(stderr, "%s: truncated gzip data (the file ends inside a compressed stream)\n", name);
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      const char* why = z.msg != nullptr ? z.msg : "invalid data";
      // The message is copied before inflateEnd, so it does not depend on the stream's state once
      // that is released.
      const std::string reason(why);
      inflateEnd(&z);
      fatal(stderr, "%s: corrupt gzip data: %s\n", name, reason.c_str());
    }
  }
  inflateEnd(&z);
  return out;
}

void load_source(InputSource& source) {
  std::FILE* stream = source.stream.get();
  // A source without a stream, or one already in memory, is left as it is, so a second call
  // changes nothing.
  if (stream == nullptr || source.in_memory) return;
  source.device = is_character_device(stream);
  // Only a regular file is probed and rewound. Any other stream is read whole without a probe, and
  // is_gzip checks the magic in memory.
  if (is_regular(stream)) {
    unsigned char magic[2] = {0, 0};
    const std::size_t n = std::fread(magic, 1, 2, stream);
    // A file shorter than two bytes is read as plain text.
    if (n < 2 || magic[0] != 0x1f || magic[1] != 0x8b) {
      std::rewind(stream);
      return;
    }
    std::rewind(stream);
  }
  std::string raw;
  read_rest(stream, raw, source.name.c_str());
  source.stream.reset();
  source.in_memory = true;
  source.text = is_gzip(raw) ? gunzip(raw, source.name.c_str()) : std::move(raw);
}

std::string source_prefix(InputSource& source, std::size_t limit) {
  // substr stops at the end of the text, so a shorter text is returned whole.
  if (source.in_memory) return source.text.substr(0, limit);
  std::string prefix(limit, '\0');
  const std::size_t n = std::fread(prefix.data(), 1, limit, source.stream.get());
  prefix.resize(n);
  std::rewind(source.stream.get());
  return prefix;
}

bool source_is_blank(InputSource& source) {
  if (source.in_memory) return only_blanks(without_bom(source.text));
  std::FILE* stream = source.stream.get();
  char buffer[1 << 16];
  std::size_t n = std::fread(buffer, 1, sizeof buffer, stream);
  // The byte-order mark is stripped only from the first buffer, the only place it can start; later
  // buffers are checked as they are.
  bool blank = only_blanks(without_bom(std::string_view(buffer, n)));
  while (blank && (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
    blank = only_blanks(std::string_view(buffer, n));
  // A read error is left for the reading proper to meet.
  blank = blank && !std::ferror(stream);
  std::rewind(stream);
  return blank;
}

std::string_view source_text(InputSource& source) {
  if (!source.in_memory) {
    // The stream is released afterwards, so later calls return the same memory copy.
    read_rest(source.stream.get(), source.text, source.name.c_str());
    source.stream.reset();
    source.in_memory = true;
  }
  return source.text;
}

FilePtr memory_stream(const std::string& text) {
  // fmemopen reads the buffer in place; an empty text is a stream at its end.
  static char empty = '\0';
  FilePtr stream(text.empty() ? fmemopen(&empty, 0, "r")
                              : fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
  if (!stream) fatal(stderr, "cannot read from memory: %s\n", std::strerror(errno));
  return stream;
}

}  // namespace gadrin
