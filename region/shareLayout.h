// Layout of the shared region between the capture side and the encoders
// (offsets from the region base, native byte order).
//
//   0x00000  256     slot table: 8 slots of 32 bytes
//   0x00100  4       futex word: publications (the writer bumps it after each)
//   0x00104  4       futex word: takes (a reader bumps it after each)
//   0x00108  4       threads waiting on the publication word
//   0x0010C  4       threads waiting on the take word
//   0x00110  16      not used
//   0x00120  519904  allocator heap, alignment 1; end marker node at 0x7F000
//   0x7F00C  4084    not used
//   0x80000  192     8 encoder control records of 24 bytes
//   0x800C0  8000    not used (cleared)
//   0x82000          end
#pragma once
#include <cstddef>
#include <cstdint>

namespace shareLayout {

constexpr size_t kRegionSize = 0x82000;
constexpr int kSlotCount = 8;
constexpr size_t kSlotBytes = 32;
constexpr size_t kPublishFutex = 0x100;
constexpr size_t kTakeFutex = 0x104;
constexpr size_t kPublishWaiters = 0x108;
constexpr size_t kTakeWaiters = 0x10C;
constexpr size_t kHeapOffset = 0x120;
constexpr uint32_t kHeapBytes = 519904;
constexpr uint32_t kHeapAlignment = 1;
constexpr size_t kHeapEnd = kHeapOffset + kHeapBytes;  // 0x7F000, the end marker
constexpr size_t kClearedBytes = 0x80000;              // formatting clears up to here
constexpr size_t kRecordOffset = 0x80000;
constexpr int kRecordCount = 8;
constexpr size_t kRecordBytes = 24;
constexpr size_t kRecordArea = 0x2000;  // the control records' cleared area

// Slot (tableElement) fields.
constexpr size_t kSlotState = 0;     // i32
constexpr size_t kSlotPath = 4;      // u64
constexpr size_t kSlotTime = 12;     // f64, seconds since 1970
constexpr size_t kSlotAddress = 20;  // u32, writer's address (never trusted)
constexpr size_t kSlotOffset = 24;   // i64, block offset from the base

enum SlotState : int32_t {
  kSlotFree = 0,
  kSlotWriting = 1,
  kSlotReady = 2,
  kSlotReading = 3,
  kSlotRead = 4
};

// Encoder control record (encodeRecordItem) fields.
constexpr size_t kRecStop = 0;       // u8
constexpr size_t kRecKey = 4;        // u64 path ID
constexpr size_t kRecInterval = 12;  // f64 seconds
constexpr size_t kRecState = 20;     // i32

// 0 free; 4 held, nothing unread; 2 interval unread; 3 and 1 transient.
enum RecordState : int32_t {
  kRecFree = 0,
  kRecWriting = 1,
  kRecPosted = 2,
  kRecClaiming = 3,
  kRecHeld = 4
};

// Seconds after which a slot the writer left half-done is reclaimed by it.
constexpr double kStaleSeconds = 3.0;

static_assert(kHeapEnd == 0x7F000, "heap end marker position");
static_assert(kRecordOffset + kRecordArea == kRegionSize, "record area ends the region");

}  // namespace shareLayout
