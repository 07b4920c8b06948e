// The shared-region allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shareLayout.h"
#include "zq_dynmem_man.h"

namespace {

struct Heap {
  std::vector<unsigned char> mem = std::vector<unsigned char>(shareLayout::kHeapBytes + 64);
  zq_dynmem_man man;
  Heap() { man.init(mem.data() + 1, shareLayout::kHeapBytes, 1); }
  uint32_t off(void* p) const {
    return static_cast<uint32_t>(static_cast<unsigned char*>(p) - man.mem_start()) - 12;
  }
  // The invariants: contiguous chain, ascending offsets, no two adjacent free nodes.
  void checkChain() const {
    uint32_t at = 0, prev = 0;
    bool prevFree = false;
    while (at != man.end_offset()) {
      ASSERT_GT(man.nodeNext(at), at);
      if (at) {
        EXPECT_EQ(man.nodePrev(at), prev);
      }
      const bool isFree = !man.nodeUsed(at);
      EXPECT_FALSE(isFree && prevFree) << "adjacent free nodes at " << at;
      if (isFree) {
        EXPECT_GE(at, man.free_offset());
      }
      prevFree = isFree;
      prev = at;
      at = man.nodeNext(at);
    }
  }
};

}  // namespace

TEST(Allocator, WholeHeapMinusOneHeader) {
  Heap h;
  EXPECT_EQ(h.man.alloc_m(519893), nullptr);
  void* p = h.man.alloc_m(519892);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(h.off(p), 0u);
  EXPECT_EQ(h.man.alloc_m(1), nullptr);
  h.man.free_m(p);
  EXPECT_NE(h.man.alloc_m(519892), nullptr);
}

TEST(Allocator, SmallRequestsAndWholeBlocks) {
  Heap h;
  void* a = h.man.alloc_m(1);
  void* b = h.man.alloc_m(5);
  EXPECT_EQ(h.off(a), 0u);
  EXPECT_EQ(h.off(b), 24u);  // 12 bytes of room for one byte
  EXPECT_EQ(h.man.alloc_m(0), nullptr);

  // A free block with less than H + 12 spare bytes is handed out whole.
  void* big = h.man.alloc_m(100);
  void* after = h.man.alloc_m(10);
  ASSERT_NE(after, nullptr);
  h.man.free_m(big);
  void* reuse = h.man.alloc_m(77);  // 100 - 77 = 23 < 24
  EXPECT_EQ(reuse, big);
  EXPECT_EQ(h.man.nodeNext(h.off(reuse)), h.off(after));
  h.man.free_m(reuse);
  void* split = h.man.alloc_m(76);  // 100 - 76 = 24: split
  EXPECT_EQ(split, big);
  EXPECT_EQ(h.man.nodeNext(h.off(split)), h.off(split) + 12 + 76);
  h.checkChain();
}

TEST(Allocator, FreeingMergesNeighbours) {
  Heap h;
  void* a = h.man.alloc_m(100);
  void* b = h.man.alloc_m(200);
  void* c = h.man.alloc_m(300);
  h.man.free_m(b);
  h.checkChain();
  h.man.free_m(a);
  h.checkChain();
  EXPECT_EQ(h.man.free_offset(), 0u);
  EXPECT_FALSE(h.man.nodeUsed(0));
  EXPECT_EQ(h.man.nodeNext(0), h.off(c));
  h.man.free_m(c);
  EXPECT_EQ(h.man.free_offset(), 0u);
  EXPECT_EQ(h.man.nodeNext(0), h.man.end_offset());
  h.checkChain();
}

TEST(Allocator, BadPointersAreIgnored) {
  Heap h;
  void* a = h.man.alloc_m(10);
  h.man.free_m(nullptr);
  h.man.free_m(h.man.mem_start() + h.man.end_offset() + 12);
  h.man.free_m(h.man.mem_start() - 100);
  EXPECT_TRUE(h.man.nodeUsed(h.off(a)));
  EXPECT_EQ(h.man.free_offset(), 24u);
}

TEST(Allocator, RandomChurnKeepsInvariants) {
  Heap h;
  std::vector<void*> live;
  uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 4000; ++i) {
    if (live.size() < 8 && rnd() % 3) {
      if (void* p = h.man.alloc_m(1 + (rnd() >> 8) % 60000)) live.push_back(p);
    } else if (!live.empty()) {
      const size_t k = (rnd() >> 4) % live.size();
      h.man.free_m(live[k]);
      live.erase(live.begin() + static_cast<long>(k));
    }
    if (i % 100 == 0) h.checkChain();
  }
  for (void* p : live) h.man.free_m(p);
  EXPECT_EQ(h.man.nodeNext(0), h.man.end_offset());
}

TEST(Allocator, CorruptedChainIsRefusedNotFollowed) {
  Heap h;
  void* a = h.man.alloc_m(100);
  void* b = h.man.alloc_m(100);
  ASSERT_NE(b, nullptr);
  // Another process scribbles the free node's next offset past the heap end.
  const uint32_t freeNode = h.man.free_offset();
  uint32_t bogus = shareLayout::kHeapBytes + 5000;
  std::memcpy(h.man.mem_start() + freeNode, &bogus, 4);
  EXPECT_EQ(h.man.alloc_m(200), nullptr);
  // Freeing something that is not a live block's start changes nothing.
  h.man.free_m(static_cast<unsigned char*>(a) + 4);
  EXPECT_TRUE(h.man.nodeUsed(h.off(a)));
  h.man.free_m(a);
  h.man.free_m(a);  // twice: ignored
  EXPECT_FALSE(h.man.nodeUsed(0));
}
