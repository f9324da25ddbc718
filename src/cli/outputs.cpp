#include "cli/outputs.h"

#include <cstdlib>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"

namespace gadrin {

OutputFile::OutputFile(OutputFile&& other) noexcept
    : name_(std::move(other.name_)),
      option_(std::move(other.option_)),
      temporary_(std::exchange(other.temporary_, {})),
      stream_(std::move(other.stream_)),
      direct_(other.direct_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  stream_.reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  name_ = std::move(other.name_);
  option_ = std::move(other.option_);
  temporary_ = std::exchange(other.temporary_, {});
  stream_ = std::move(other.stream_);
  direct_ = other.direct_;
  return *this;
}

OutputFile::~OutputFile() {
  stream_.reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

OutputFile OutputFile::open(const std::string& name, const char* option) {
  OutputFile f;
  f.name_ = name;
  f.option_ = option;
  struct stat info {};
  const bool exists = ::stat(name.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe: written in place, as named.
    f.stream_.reset(std::fopen(name.c_str(), "w"));
    f.direct_ = true;
  } else {
    // An existing file is only checked for writing (append mode empties
    // nothing); a new one is created empty.
    f.stream_.reset(std::fopen(name.c_str(), exists ? "a" : "w"));
  }
  if (!f.stream_) fatal(stderr, "Can't open %s file:%s\n", option, name.c_str());
  if (!f.direct_) f.stream_.reset();
  return f;
}

std::FILE* OutputFile::stream() {
  if (name_.empty()) return nullptr;
  if (stream_) return stream_.get();
  // A hidden file beside the named one, so that the rename stays within
  // one file system.
  const std::size_t slash = name_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name_ : name_.substr(slash + 1);
  std::string pattern = folder + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) {
    // The mode a new file gets from fopen: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    stream_.reset(::fdopen(fd, "w"));
    if (stream_) {
      temporary_ = pattern;
    } else {
      ::close(fd);
      ::unlink(pattern.c_str());
    }
  }
  // A folder where no new file can be made: the named file, written in place.
  if (!stream_) {
    stream_.reset(std::fopen(name_.c_str(), "w"));
    direct_ = true;
  }
  if (!stream_) fatal(stderr, "Can't write the --%s file\n", option_.c_str());
  return stream_.get();
}

void OutputFile::commit() {
  if (name_.empty()) return;
  (void)stream();
  const bool written = std::fflush(stream_.get()) == 0 && !std::ferror(stream_.get());
  const bool closed = std::fclose(stream_.release()) == 0;
  if (!written || !closed) fatal(stderr, "Can't write the --%s file\n", option_.c_str());
  if (temporary_.empty()) return;
  if (std::rename(temporary_.c_str(), name_.c_str()) != 0)
    fatal(stderr, "Can't write the --%s file\n", option_.c_str());
  temporary_.clear();
}

}  // namespace gadrin
