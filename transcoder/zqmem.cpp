/*
 * Reads a host-supplied byte stream: open() copies the host's function table and gets a handle,
 * which read() and close() pass back to those functions.
 */
#include "zqmem.h"

#include <cstring>

namespace earmark::transcoder {

namespace {
constexpr char kPrefix[] = "zqmem:";
}

ZqMemStream::~ZqMemStream() { close(); }

int ZqMemStream::open(zq_host_callback callback, const char* url, int flags) {
  // Any earlier handle must be closed with its own table, before functions_ is replaced.
  close();
  if (!callback) return -1;
  const zq_mem_functions* table = nullptr;
  callback(ZQ_CB_ZQMEM_FUNCTIONS, reinterpret_cast<long>(&table));
  if (!table || !table->open || !table->read) return -1;
  functions_ = *table;
  // "zqmem:clip" opens "clip"; a name without the prefix is passed whole.
  if (std::strncmp(url, kPrefix, sizeof kPrefix - 1) == 0) url += sizeof kPrefix - 1;
  handle_ = functions_.open(url, flags);
  return handle_ ? 0 : -1;
}

int ZqMemStream::read(uint8_t* buffer, int size) {
  if (!handle_) return -1;
  return functions_.read(handle_, buffer, size);
}

int ZqMemStream::close() {
  if (handle_ && functions_.close) functions_.close(handle_);
  handle_ = 0;
  return 0;
}

}  // namespace earmark::transcoder
