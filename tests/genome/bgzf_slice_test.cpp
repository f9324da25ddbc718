// A stretch of a bgzipped file read as a file of its own holds the header's
// bytes and the stretch's, whatever blocks they begin and end in.
#include "genome/bgzf_slice.h"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace gadrin {
namespace {

// A BGZF file of `text` whose blocks end after each of `cuts` bytes; the
// virtual offset of every byte.
struct Blocked {
  std::string path;
  std::vector<std::uint64_t> offset;  // of byte k, and one past the end

  Blocked(const std::string& text, const std::vector<std::size_t>& cuts) {
    char name[] = "/tmp/gadrin_slice_XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    path = name;
    BGZF* out = bgzf_open(path.c_str(), "w");
    std::size_t at = 0;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
      const std::size_t stop = k < cuts.size() ? cuts[k] : text.size();
      for (; at < stop; ++at) {
        offset.push_back(static_cast<std::uint64_t>(bgzf_tell(out)));
        EXPECT_EQ(bgzf_write(out, &text[at], 1), 1);
      }
      EXPECT_EQ(bgzf_flush(out), 0);
    }
    offset.push_back(static_cast<std::uint64_t>(bgzf_tell(out)));
    EXPECT_EQ(bgzf_close(out), 0);
  }
  ~Blocked() { std::remove(path.c_str()); }
};

std::string read_all(const std::string& path) {
  BGZF* in = bgzf_open(path.c_str(), "r");
  if (in == nullptr) return "(not opened)";
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = bgzf_read(in, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0);
  bgzf_close(in);
  return text;
}

TEST(BgzfSlice, HoldsTheHeaderAndTheStretch) {
  std::string text;
  for (int k = 0; k < 3000; ++k) text += static_cast<char>('a' + k % 26);
  // Blocks of 7, 993, 1000 and 1000 bytes; the header is the first 10.
  const Blocked file(text, {7, 1000, 2000});
  const std::size_t body = 10;
  const struct {
    std::size_t begin, end;
  } stretches[] = {
      {10, 11},      // one byte of a block
      {10, 1000},    // to a block's end
      {10, 1001},    // one byte into the next
      {1000, 2000},  // one whole block
      {500, 2500},   // across a whole block
      {12, 3000},    // to the end of the file
      {20, 20},      // nothing
  };
  for (const auto& s : stretches) {
    // A block's end is also written as its length past its own start.
    for (const bool past_last : {false, true}) {
      SCOPED_TRACE(std::to_string(s.begin) + "-" + std::to_string(s.end) + (past_last ? " past the last byte" : ""));
      const std::uint64_t end = past_last && s.end > s.begin ? file.offset[s.end - 1] + 1 : file.offset[s.end];
      const BgzfSlice slice(file.path, file.offset[body], file.offset[s.begin], end);
      EXPECT_EQ(read_all(slice.path()), text.substr(0, body) + text.substr(s.begin, s.end - s.begin));
    }
  }
}

TEST(BgzfSlice, AReaderMayStopEarly) {
  const std::string text(200000, 'x');
  const Blocked file(text, {});
  const BgzfSlice slice(file.path, file.offset[0], file.offset[0], file.offset[text.size()]);
  BGZF* in = bgzf_open(slice.path().c_str(), "r");
  char buffer[10];
  EXPECT_EQ(bgzf_read(in, buffer, sizeof buffer), 10);
  bgzf_close(in);
  // The slice's end waits for no reader.
}

TEST(BgzfSlice, AFileNotReadEndsTheStreamEarly) {
  const BgzfSlice slice("/nonexistent/file.vcf.gz", 0, 0, 1 << 16);
  const std::string text = read_all(slice.path());
  EXPECT_TRUE(text.empty() || text == "(not opened)") << text;
}

}  // namespace
}  // namespace gadrin
