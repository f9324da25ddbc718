#include "genome/bgzf_slice.h"

#include <fcntl.h>
#include <htslib/bgzf.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "base/fatal.h"

namespace gadrin {
namespace {

// The end-of-file block of the BGZF format.
constexpr unsigned char kEofBlock[28] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 0x06, 0, 0x42, 0x43,
                                         0x02, 0, 0x1b, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

class Source {
 public:
  explicit Source(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), bgzf_(bgzf_open(path.c_str(), "r")) {}
  ~Source() {
    if (bgzf_ != nullptr) bgzf_close(bgzf_);
    if (fd_ >= 0) ::close(fd_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Writes the uncompressed bytes [from, to) of the stretch to `out`.
  bool slice(std::uint64_t from, std::uint64_t to, int out) {
    if (fd_ < 0 || bgzf_ == nullptr) return false;
    if (from >= to) return true;
    const std::uint64_t first = from >> 16, last = to >> 16;
    const std::size_t at = from & 0xffff, stop = to & 0xffff;
    if (first == last) return partial(first, at, stop, out);
    std::uint64_t next = 0;
    if (!block_size(first, next) || !partial(first, at, kWhole, out)) return false;
    next += first;
    // Whole blocks as they are: moved from the page cache into the pipe
    // without a copy where the kernel can, else read and written.
    while (next < last) {
      loff_t at = static_cast<loff_t>(next);
      const ssize_t moved = ::splice(fd_, &at, out, nullptr, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                                 std::uint64_t{1} << 20, last - next)),
                                     SPLICE_F_MORE);
      if (moved <= 0) break;
      next += static_cast<std::uint64_t>(moved);
    }
    std::vector<char> buffer(next < last ? std::size_t{1} << 20 : 0);
    while (next < last) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), last - next));
      const ssize_t r = ::pread(fd_, buffer.data(), n, static_cast<off_t>(next));
      if (r <= 0 || !write_all(out, buffer.data(), static_cast<std::size_t>(r))) return false;
      next += static_cast<std::uint64_t>(r);
    }
    return stop == 0 || partial(last, 0, stop, out);
  }

 private:
  static constexpr std::size_t kWhole = ~std::size_t{0};

  // The compressed size of the block at `address`, from its header.
  bool block_size(std::uint64_t address, std::uint64_t& size) const {
    unsigned char h[18];
    if (::pread(fd_, h, sizeof h, static_cast<off_t>(address)) != static_cast<ssize_t>(sizeof h)) return false;
    if (h[0] != 0x1f || h[1] != 0x8b || h[3] != 0x04 || h[12] != 'B' || h[13] != 'C' || h[14] != 2) return false;
    size = static_cast<std::uint64_t>(h[16] | (h[17] << 8)) + 1;
    return true;
  }

  // The uncompressed bytes [from, to) of one block, compressed again.
  bool partial(std::uint64_t address, std::size_t from, std::size_t to, int out) {
    if (bgzf_seek(bgzf_, static_cast<std::int64_t>(address << 16), SEEK_SET) < 0 || bgzf_read_block(bgzf_) != 0)
      return false;
    const auto* data = static_cast<const unsigned char*>(bgzf_->uncompressed_block);
    const std::size_t length = static_cast<std::size_t>(bgzf_->block_length);
    if (to > length) to = to == kWhole ? length : to;
    if (from > to || to > length) return false;
    unsigned char packed[BGZF_MAX_BLOCK_SIZE];
    while (from < to) {
      const std::size_t n = std::min<std::size_t>(to - from, BGZF_BLOCK_SIZE);
      std::size_t size = sizeof packed;
      if (bgzf_compress(packed, &size, data + from, n, 1) != 0 || !write_all(out, packed, size)) return false;
      from += n;
    }
    return true;
  }

  int fd_;
  BGZF* bgzf_;
};

}  // namespace

struct BgzfSlice::Filler {
  int read_end = -1, write_end = -1;
  std::thread thread;
};

BgzfSlice::BgzfSlice(const std::string& path, std::uint64_t body, std::uint64_t begin, std::uint64_t end)
    : filler_(std::make_unique<Filler>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fatal(stderr, "Can't open input-file:%s\n", path.c_str());
  // Fewer switches between the threads than with the default 64 kB.
  (void)::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  filler_->read_end = fds[0];
  filler_->write_end = fds[1];
  path_ = "/proc/self/fd/" + std::to_string(fds[0]);
  filler_->thread = std::thread([path, body, begin, end, out = fds[1]] {
    // A reader that stopped early makes the writes fail, not the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    Source source(path);
    if (source.slice(0, body, out) && source.slice(begin, end, out)) (void)write_all(out, kEofBlock, sizeof kEofBlock);
    ::close(out);
  });
}

BgzfSlice::~BgzfSlice() {
  // Closing the read end ends any write still waiting.
  ::close(filler_->read_end);
  filler_->thread.join();
}

}  // namespace gadrin
