/*
 * Manages a block of memory as one chain of nodes, each header directly followed by its room. init
 * makes a single free node and an end node marked used; alloc_m walks from the lowest possibly
 * free node and splits what it takes, and free_m clears the flag and lets dedrag join free
 * neighbours. Links are offsets, but _mem_start, _mem_end and _mem_free are this object's own
 * pointers, so init must run before allocation.
 */
#include "zq_dynmem_man.h"

#include "unalignedAccess.h"

unsigned char* zq_dynmem_man::align(unsigned char* p) const {
  const auto v = reinterpret_cast<uintptr_t>(p);
  // The mask works only for a power of two: with alignment 8, address 13 becomes 16.
  return reinterpret_cast<unsigned char*>((v + _alignment - 1) & ~uintptr_t(_alignment - 1));
}

zq_dynmem_node* zq_dynmem_man::nodeAt(uint32_t off) const {
  return reinterpret_cast<zq_dynmem_node*>(_mem_start + off);
}

uint32_t zq_dynmem_man::offsetOf(const zq_dynmem_node* node) const {
  return static_cast<uint32_t>(reinterpret_cast<const unsigned char*>(node) - _mem_start);
}

uint32_t zq_dynmem_man::nodeNext(uint32_t off) const {
  return loadUnaligned<uint32_t>(_mem_start + off);
}
uint32_t zq_dynmem_man::nodePrev(uint32_t off) const {
  return loadUnaligned<uint32_t>(_mem_start + off + 4);
}
bool zq_dynmem_man::nodeUsed(uint32_t off) const { return _mem_start[off + 8] != 0; }
void zq_dynmem_man::setNext(uint32_t off, uint32_t v) { storeUnaligned(_mem_start + off, v); }
void zq_dynmem_man::setPrev(uint32_t off, uint32_t v) { storeUnaligned(_mem_start + off + 4, v); }
void zq_dynmem_man::setUsed(uint32_t off, bool used) { _mem_start[off + 8] = used ? 1 : 0; }

void zq_dynmem_man::init(void* address, uint32_t length, uint32_t alignment) {
  _alignment = alignment ? alignment : 1;
  _mem_start = align(static_cast<unsigned char*>(address));
  _len_mem = length;
  const uint32_t end = align_size(length);
  // The end node's header lies behind the aligned length, so the memory must reach at least 9
  // bytes further. Its used flag stops it from being handed out or merged.
  _mem_end = nodeAt(end);
  _mem_free = nodeAt(0);
  setNext(0, end);
  setPrev(0, 0);
  setUsed(0, false);
  setNext(end, end);
  setPrev(end, end);
  setUsed(end, true);
}

void* zq_dynmem_man::alloc_m(uint32_t size) {
  if (size == 0 || !_mem_start) return nullptr;
  const uint32_t total = align_size(_len_mem);
  uint32_t room = align_size(size);
  if (room < kMinRoom) room = kMinRoom;
  // The second test catches wrap-around: with alignment 8, size 0xFFFFFFFF rounds to 0, is raised
  // to 12 and is refused as smaller than the request.
  if (room > total || room < size) return nullptr;
  const uint32_t H = node_size();
  const uint32_t endOff = offsetOf(_mem_end);

  uint32_t e = offsetOf(_mem_free);
  while (e < total - room) {
    const uint32_t n = nodeNext(e);
    // The heap lies in memory other processes can write: a chain that does not
    // lead forward inside the heap is refused rather than followed.
    if (n <= e || n > total || n - e < H) return nullptr;
    if (nodeUsed(e) || n - e - H < room) {
      e = n;
      continue;
    }
    const uint32_t R = n - e - H;
    // Splits only if the rest can hold a header and kMinRoom. With alignment 1 and room 100 that
    // takes 124 bytes: a block of 988 leaves a free node at e + 112, while one of 120 is given out
    // whole.
    if (R >= room + H + kMinRoom) {
      const uint32_t s = e + H + room;
      setNext(s, n);
      setPrev(s, e);
      setUsed(s, false);
      setNext(e, s);
      if (n != endOff) setPrev(n, s);
    }
    setUsed(e, true);
    // Taking a higher node leaves a lower free one in place, so the search start moves only when
    // its own node was taken.
    if (nodeAt(e) == _mem_free) {
      uint32_t f = e;
      while (f != endOff && nodeUsed(f)) f = nodeNext(f);
      _mem_free = nodeAt(f);
    }
    return _mem_start + e + H;
  }
  return nullptr;
}

void zq_dynmem_man::free_m(void* pointer) {
  auto* p = static_cast<unsigned char*>(pointer);
  const uint32_t H = node_size();
  if (!p || p < _mem_start + H || p >= reinterpret_cast<unsigned char*>(_mem_end)) return;
  // The header sits directly before the pointer alloc_m returned.
  const uint32_t off = static_cast<uint32_t>(p - _mem_start) - H;
  const uint32_t next = nodeNext(off);
  if (!nodeUsed(off) || next <= off || next > offsetOf(_mem_end)) return;  // not a live block
  setUsed(off, false);
  if (nodeAt(off) < _mem_free) _mem_free = nodeAt(off);
  dedrag(nodeAt(off));
}

void zq_dynmem_man::dedrag(zq_dynmem_node* node) {
  const uint32_t endOff = offsetOf(_mem_end);
  uint32_t off = offsetOf(node);
  const uint32_t next = nodeNext(off);
  // The following node is absorbed first, so the join with the previous one below carries the
  // enlarged block along. _mem_free must leave a node that is absorbed, as its header is no longer
  // in the chain.
  if (next != off && next < endOff && !nodeUsed(next) && nodeNext(next) > next &&
      nodeNext(next) <= endOff) {
    if (nodeAt(next) == _mem_free) _mem_free = nodeAt(off);
    const uint32_t after = nodeNext(next);
    setNext(off, after);
    if (after != endOff) setPrev(after, off);
  }
  const uint32_t prev = nodePrev(off);
  // The first node names itself as previous and fails prev < off. The link back from prev must
  // also match before the two are joined.
  if (prev < off && !nodeUsed(prev) && nodeNext(prev) == off) {
    if (nodeAt(off) == _mem_free) _mem_free = nodeAt(prev);
    const uint32_t after = nodeNext(off);
    setNext(prev, after);
    if (after != endOff) setPrev(after, prev);
  }
}
