// A stretch of a bgzipped file read as a file of its own: the bytes of its
// header and those between two virtual offsets (htslib's: the compressed
// block's address << 16 | the offset in its uncompressed data), as BGZF
// blocks with an end-of-file block, through a pipe that a thread fills.
// The whole blocks between go through as they are; only the two partial
// blocks at each end are compressed again. So a chromosome of an indexed
// VCF is read from its first record on as the whole file is read, without
// the index's iterator, which parses every line once more to place it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace gadrin {

class BgzfSlice {
 public:
  // The header is [0, body); the stretch [begin, end).
  BgzfSlice(const std::string& path, std::uint64_t body, std::uint64_t begin, std::uint64_t end);
  // Stops the thread (a reader that stopped early no longer takes bytes).
  ~BgzfSlice();
  BgzfSlice(const BgzfSlice&) = delete;
  BgzfSlice& operator=(const BgzfSlice&) = delete;

  // The name to open it by (/proc/self/fd/N). A file that cannot be read,
  // or a block that is not BGZF, ends the stream early: a truncated file
  // to its reader.
  [[nodiscard]] const std::string& path() const { return path_; }

  struct Filler;

 private:
  std::string path_;
  std::unique_ptr<Filler> filler_;
};

}  // namespace gadrin
