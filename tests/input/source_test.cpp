/*
 * Tests gunzip and is_gzip against members built here with zlib, then checks how load_source
 * treats each kind of input. A regular file keeps its stream, rewound after any prefix is read.
 * Gzip content and pipes are read whole into s.text with in_memory set, and a pipe's stream is
 * dropped. The helper loaded() builds each of the three kinds, so that source_is_blank and
 * source_text can be checked on the same bytes in every kind. A character device is also
 * recognised.
 */
#include "input/source.h"

#include <gtest/gtest.h>

#include "support/error.h"
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <thread>

#include "support/io.h"

namespace gadrin {
namespace {

using namespace testing_support;

// `text` as one gzip member.
std::string gzip(const std::string& text) {
  z_stream z{};
  // Window bits of 16 + MAX_WBITS ask zlib for a gzip header and trailer instead of a zlib
  // wrapper.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is an upper bound on the output for this input, so one deflate call with Z_FINISH
  // completes; resizing to total_out then trims the unused tail.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string read_all(std::FILE* f) {
  std::string text;
  // getc returns an int, so a 0xFF byte stays distinct from EOF.
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) text.push_back(static_cast<char>(c));
  return text;
}

TEST(Gunzip, OneAndSeveralMembers) {
  const std::string a = "seq1 ACGT\n", b = std::string(100000, 'T') + "\n";
  EXPECT_EQ(gunzip(gzip(a), "x.gz"), a);
  // Three members back to back, the last one empty: decoding must carry on past each member's
  // trailer and must accept a member with no content.
  EXPECT_EQ(gunzip(gzip(a) + gzip(b) + gzip(""), "x.gz"), a + b + "");
  EXPECT_TRUE(is_gzip(gzip(a)));
  // A lone 0x1f is only the first of the two gzip magic bytes.
  EXPECT_FALSE(is_gzip("\x1f"));
  EXPECT_FALSE(is_gzip("seq1 ACGT"));
}

TEST(Gunzip, CorruptTruncatedOrFollowedByOtherBytes) {
  const std::string good = gzip(std::string(5000, 'A') + "CGT\n");
  struct Case {
    std::string data;
    const char* message;
  };
  std::string corrupt = good;
  // Flipping bits in two bytes past the 10-byte header damages the deflate data while keeping the
  // length, so inflation fails rather than running out of input.
  corrupt[12] = static_cast<char>(corrupt[12] ^ 0x55);
  corrupt[13] = static_cast<char>(corrupt[13] ^ 0x55);
  // Dropping the last 10 bytes removes the 8-byte trailer and some data. Bytes after a complete
  // member that do not begin a new member count as corruption, not as truncation.
  const Case cases[] = {
      {good.substr(0, good.size() - 10), "^x.gz: truncated gzip data"},
      {good + "trailing", "^x.gz: corrupt gzip data: unexpected bytes after member at byte"},
      {corrupt, "^x.gz: corrupt gzip data: "},
  };
  for (const Case& c : cases)
    EXPECT_GADRIN_ERROR((void)gunzip(c.data, "x.gz"), Stream::err, c.message);
}

// A regular file stays on disk; gzip content and pipes are read whole.
TEST(LoadSource, RegularGzipAndPipe) {
  {
    InputSource s;
    s.name = "plain";
    s.stream.reset(file_with("abc\ndef\n").release());
    load_source(s);
    EXPECT_FALSE(s.in_memory);
    EXPECT_EQ(source_prefix(s, 2), "ab");
    // source_prefix must rewind the stream, or this read would start after "ab".
    EXPECT_EQ(read_all(s.stream.get()), "abc\ndef\n") << "rewound after the prefix";
  }
  {
    InputSource s;
    s.name = "packed";
    s.stream.reset(file_with(gzip("abc\n")).release());
    load_source(s);
    EXPECT_TRUE(s.in_memory);
    EXPECT_EQ(s.text, "abc\n");
    EXPECT_EQ(read_all(memory_stream(s.text).get()), "abc\n");
    // Each memory_stream call opens a fresh stream at the start of s.text.
    EXPECT_EQ(read_all(memory_stream(s.text).get()), "abc\n") << "every pass sees the same bytes";
  }
  {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text = "through a pipe\n";
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    InputSource s;
    s.name = "pipe";
    s.stream.reset(fdopen(fds[0], "r"));
    load_source(s);
    EXPECT_TRUE(s.in_memory);
    // A pipe cannot be read twice, so once its content is in memory the stream is gone.
    EXPECT_FALSE(s.stream);
    EXPECT_EQ(source_text(s), text);
  }
  EXPECT_EQ(read_all(memory_stream("").get()), "");
}

// The source of `text` as a regular file, a gzip file or a pipe.
enum class Kind { regular, gzip, pipe };

InputSource loaded(const std::string& text, Kind kind) {
  InputSource s;
  s.name = "in";
  if (kind != Kind::pipe) {
    s.stream.reset(file_with(kind == Kind::gzip ? gzip(text) : text).release());
    load_source(s);
    return s;
  }
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The text may exceed what a pipe holds: written while it is read.
  std::thread writer([&text, fd = fds[1]] {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      // The loop stops on a write error so that the thread always ends and closes its end.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Closing the write end gives the reader its EOF; without it load_source would block.
    close(fd);
  });
  s.stream.reset(fdopen(fds[0], "r"));
  load_source(s);
  // Joining only after load_source lets the reader drain the pipe while the writer is still
  // filling it.
  writer.join();
  return s;
}

// Blank: spaces, tabs, CR and LF only, past a byte-order mark, however far
// the first other byte lies.
TEST(SourceIsBlank, OnlyBlanksPastAByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string far(100000, ' ');
  struct Case {
    std::string text;
    bool blank;
  };
  // A BOM is skipped only at the very start: one after a newline, a second BOM, or a partial BOM
  // counts as content. Vertical tab, form feed and NUL are not blanks.
  const Case cases[] = {
      {"", true},
      {"\n\n\n", true},
      {" \t\r\n\r\n", true},
      {bom, true},
      {bom + "\r\n \n", true},
      {far + "\n" + far, true},
      {">", false},
      {"\n\n  x", false},
      {bom + "A", false},
      {"\n" + bom, false},
      {bom + bom, false},
      {"\xEF\xBB", false},
      {"\v\f", false},
      {std::string(1, '\0'), false},
      {far + far + "A", false},
  };
  for (const Case& c : cases) {
    for (const Kind kind : {Kind::regular, Kind::gzip, Kind::pipe}) {
      InputSource s = loaded(c.text, kind);
      EXPECT_EQ(source_is_blank(s), c.blank)
          << "case of " << c.text.size() << " bytes, kind " << static_cast<int>(kind);
      // Checking blankness must not consume the content, whatever the kind of source.
      EXPECT_EQ(source_text(s), c.text) << "the content is still read whole from its start";
      EXPECT_FALSE(s.device);
    }
  }
}

TEST(LoadSource, TellsACharacterDevice) {
  InputSource s;
  s.name = "/dev/null";
  s.stream.reset(std::fopen("/dev/null", "r"));
  ASSERT_TRUE(s.stream);
  load_source(s);
  // /dev/null is a character device, and its empty content counts as blank.
  EXPECT_TRUE(s.device);
  EXPECT_TRUE(source_is_blank(s));
}

}  // namespace
}  // namespace gadrin
