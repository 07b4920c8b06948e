// POSIX shared-memory backend of shareRegion.h.
#include "shareRegion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {
unsigned char* mapObject(int fd, size_t size) {
  // MAP_SHARED makes stores reach every process that maps the object; a private mapping would keep
  // them here.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // mmap reports failure as MAP_FAILED, not null, so it is translated for the callers' plain null
  // tests.
  return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}
}  // namespace

// "/a" is the shortest name that passes. The second search starts at index 1, so "/a/b" fails on
// its inner slash.
bool shareRegion::validName(const std::string& name) {
  return name.size() >= 2 && name.size() <= 255 && name[0] == '/' &&
         name.find('/', 1) == std::string::npos;
}

shareRegion::shareRegion(std::string name, unsigned char* base, size_t size)
    : m_name(std::move(name)), m_base(base), m_size(size) {}

// Only the mapping goes; the object's name stays until unlinkName removes it.
shareRegion::~shareRegion() { munmap(m_base, m_size); }

shareRegion* shareRegion::create(const std::string& name, size_t size) {
  if (!validName(name) || size == 0) return nullptr;
  // O_EXCL makes an existing name fail here, so the unlinks further down can only remove an object
  // this call made.
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  unsigned char* base = nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) base = mapObject(fd, size);
  // The mapping outlives the descriptor, so it is closed on success and failure alike.
  close(fd);
  if (!base) {
    shm_unlink(name.c_str());
    return nullptr;
  }
  auto* region = new (std::nothrow) shareRegion(name, base, size);
  if (!region) {
    munmap(base, size);
    shm_unlink(name.c_str());
  }
  return region;
}

shareRegion* shareRegion::attach(const std::string& name, size_t minSize) {
  if (!validName(name)) return nullptr;
  const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  unsigned char* base = nullptr;
  size_t size = 0;
  // Another user's object is never trusted, whatever its mode.
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && st.st_size > 0 &&
      static_cast<size_t>(st.st_size) >= minSize) {
    // The whole object is mapped, even when it is larger than minSize.
    size = static_cast<size_t>(st.st_size);
    base = mapObject(fd, size);
  }
  close(fd);
  if (!base) return nullptr;
  auto* region = new (std::nothrow) shareRegion(name, base, size);
  // Only the mapping is undone: the name belongs to whoever created the object.
  if (!region) munmap(base, size);
  return region;
}

bool shareRegion::unlinkName(const std::string& name) {
  return validName(name) && shm_unlink(name.c_str()) == 0;
}
