/*
 * Presents several files as one byte stream with a single read position. Opening splits the URL at
 * each '*' and keeps a descriptor and a size per file, in matching order. Reading goes through the
 * descriptors from current_ on, and seeking uses the sizes to turn a stream position into a file
 * and an offset within it. The sizes are taken once, at opening, so later growth of a file does
 * not move the positions of the files after it.
 */
#include "filecat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace earmark::transcoder {

namespace {
constexpr char kPrefix[] = "zqcat:";
}

FileConcat::~FileConcat() { close(); }

int FileConcat::open(const char* url, int flags) {
  close();
  if (std::strncmp(url, kPrefix, sizeof kPrefix - 1) == 0) url += sizeof kPrefix - 1;
  int mode = O_RDONLY;
  // The read-write mask contains the write bit, so it is tested first; otherwise such a request
  // would be opened write-only.
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
    mode = O_RDWR | O_CREAT | O_TRUNC;
  else if (flags & AVIO_FLAG_WRITE)
    mode = O_WRONLY | O_CREAT | O_TRUNC;
  std::string paths(url);
  size_t begin = 0;
  while (true) {
    size_t end = paths.find('*', begin);
    std::string path =
        paths.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // An empty path, as in the middle of "a**b", fails here and makes the whole open fail.
    int fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      // This descriptor is not in fds_ yet, so close() below would not reach it.
      if (fd >= 0) ::close(fd);
      close();
      return AVERROR(ENOENT);
    }
    fds_.push_back(fd);
    sizes_.push_back(st.st_size);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  current_ = 0;
  return 0;
}

int FileConcat::read(uint8_t* buffer, int size) {
  int files = static_cast<int>(fds_.size());
  if (current_ >= files) return -1;
  int done = 0;
  while (done < size) {
    ssize_t n = ::read(fds_[current_], buffer + done, size - done);
    if (n < 0) return static_cast<int>(n);
    done += static_cast<int>(n);
    // A short read counts as the end of the file. With files of 100 and 50 bytes, a read of 120
    // from the start takes 100 bytes from the first and 20 from the second.
    if (done < size) {
      // The current file is at its end: go on with the next one from its start.
      if (++current_ >= files) return done;
      if (lseek(fds_[current_], 0, SEEK_SET) < 0) return -1;
    }
  }
  return done;
}

int64_t FileConcat::sizeBefore(int file) const {
  int64_t total = 0;
  for (int k = 0; k < file && k < static_cast<int>(sizes_.size()); ++k) total += sizes_[k];
  return total;
}

int64_t FileConcat::seekFromStart(int64_t position) {
  int files = static_cast<int>(fds_.size());
  if (files == 0) return -1;
  int64_t before = 0;
  for (int k = 0; k < files; ++k) {
    // With sizes 100 and 50, position 120 fails 120 < 100 and passes 120 < 150, so the second file
    // is placed at 20 and 20 + 100 is returned. Empty files are passed over.
    if (position < before + sizes_[k]) {
      off_t r = lseek(fds_[k], position - before, SEEK_SET);
      if (r < 0) return r;
      current_ = k;
      return r + before;
    }
    before += sizes_[k];
  }
  // At or past the end: the last file, placed at its end.
  current_ = files - 1;
  if (lseek(fds_[current_], 0, SEEK_END) < 0) return -1;
  return before;
}

int64_t FileConcat::seek(int64_t position, int whence) {
  int files = static_cast<int>(fds_.size());
  switch (whence) {
    case SEEK_SET:
      return seekFromStart(position);
    case SEEK_CUR: {
      int64_t here = sizeBefore(current_);
      if (current_ < files) here += lseek(fds_[current_], 0, SEEK_CUR);
      return seekFromStart(here + position);
    }
    case SEEK_END: {
      // Only the last byte can be reached from the end (FFmpeg's size probe).
      if ((position != 0 && position != -1) || files == 0) return -1;
      int64_t total = sizeBefore(files);
      current_ = files - 1;
      if (lseek(fds_[current_], sizes_[current_] - 1, SEEK_SET) < 0) return -1;
      return total - 1;
    }
    default:  // AVSEEK_SIZE and anything else
      return -1;
  }
}

int FileConcat::close() {
  int result = 0;
  for (int fd : fds_) result |= ::close(fd);
  fds_.clear();
  sizes_.clear();
  current_ = 0;
  return result;
}

}  // namespace earmark::transcoder
