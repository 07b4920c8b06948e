// First-fit allocator over a fixed block (the shared region's heap). Node
// headers live in the managed memory and link by offsets from the heap start,
// so the chain reads the same in every process that maps the block.
//
// Node header (H = node_size() bytes, 12 with alignment 1):
//   next offset u32 @0 (the block ends there), previous offset u32 @4,
//   used flag u8 @8. Fields are read and written unaligned.
// Not thread-safe: the slot table's lock serialises every call.
#pragma once
#include <cstdint>

struct zq_dynmem_node;  // an address inside the heap; only ever accessed through memcpy

class zq_dynmem_man {
 public:
  static constexpr uint32_t kMinRoom = 12;

  void init(void* address, uint32_t length, uint32_t alignment);
  void* alloc_m(uint32_t size);
  void free_m(void* pointer);

  uint32_t align_size(uint32_t x) const { return (x + _alignment - 1) & ~(_alignment - 1); }
  unsigned char* align(unsigned char* p) const;
  uint32_t node_size() const { return align_size(12); }

  unsigned char* mem_start() const { return _mem_start; }
  uint32_t len_mem() const { return _len_mem; }
  // Offset of the lowest node that may be free.
  uint32_t free_offset() const { return offsetOf(_mem_free); }
  uint32_t end_offset() const { return offsetOf(_mem_end); }

  // Node fields by offset, for checks and tests.
  uint32_t nodeNext(uint32_t off) const;
  uint32_t nodePrev(uint32_t off) const;
  bool nodeUsed(uint32_t off) const;

 private:
  void dedrag(zq_dynmem_node* node);
  zq_dynmem_node* nodeAt(uint32_t off) const;
  uint32_t offsetOf(const zq_dynmem_node* node) const;
  void setNext(uint32_t off, uint32_t v);
  void setPrev(uint32_t off, uint32_t v);
  void setUsed(uint32_t off, bool used);

  uint32_t _alignment = 1;
  unsigned char* _mem_start = nullptr;
  uint32_t _len_mem = 0;
  zq_dynmem_node* _mem_end = nullptr;
  zq_dynmem_node* _mem_free = nullptr;
};
