// The files that long options name (--table, --newick, --stats, ...),
// written whole or not at all: the writers fill a temporary file in the
// same folder, which replaces the named file once complete, so a failed run
// never leaves a half-written file nor damages an existing one. A file that
// does not exist yet is created empty when its option is read, as the
// report file is; a file that is not a regular file (a device, a pipe) is
// written directly.
#pragma once

#include <cstdio>
#include <string>

#include "base/files.h"

namespace gadrin {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file of an output that was not committed.
  ~OutputFile();

  // Prepares `name` for writing; `option` names it in messages ("newick").
  // A file that cannot be created or written throws Error "Can't open
  // OPTION file:NAME".
  [[nodiscard]] static OutputFile open(const std::string& name, const char* option);

  [[nodiscard]] bool named() const { return !name_.empty(); }
  // The stream the writers write to (the temporary file, made at the first
  // call); null when no file was named.
  [[nodiscard]] std::FILE* stream();
  // Flushes and closes the stream and puts the file in place; a failure
  // throws Error "Can't write the --OPTION file".
  void commit();

 private:
  std::string name_;
  std::string option_;
  std::string temporary_;  // the file being written, until commit()
  FilePtr stream_;
  bool direct_ = false;  // not a regular file: written in place
};

}  // namespace gadrin
