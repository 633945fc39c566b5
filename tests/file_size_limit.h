// Limits the size of the files that this process writes, for as long as it lives: a write past
// the limit fails (EFBIG, which the system's layer tells as a full disk).
#pragma once

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &before_);
    Set(limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  void Lift() { Set(before_.rlim_cur); }

 private:
  void Set(rlim_t limit) {
    const rlimit chosen{limit, before_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &chosen);
  }
  rlimit before_{};
};
