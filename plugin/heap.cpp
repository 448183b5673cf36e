#include "plugin/heap.h"

#include "platform/sysmem.h"

// Under AddressSanitizer the payloads of free chunks are poisoned, so that a
// read of freed plugin memory (a tracker destroyed under a reader, say) is
// reported although the memory stays inside the heap's one block.
#if defined(__SANITIZE_ADDRESS__)
#define TIZO_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIZO_HEAP_ASAN 1
#endif
#endif
#ifdef TIZO_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HEAP_POISON(p, n) static_cast<void>(0)
#define HEAP_UNPOISON(p, n) static_cast<void>(0)
#endif

// The block is a run of chunks, each an 8-byte header and its payload. Free
// chunks form a list in address order, linked by offsets from the block's
// start, so that a freed chunk can merge with the free chunks on both sides.
namespace {

struct ChunkHeader {
  uint32_t bytes;  // the whole chunk, header included; a multiple of 8
  uint32_t link;   // free: offset of the next free chunk or kEnd; used: kUsed
};

constexpr uint32_t kHeaderBytes = Heap::kChunkHeaderBytes;
static_assert(sizeof(ChunkHeader) == kHeaderBytes, "a chunk header is two words");
constexpr uint32_t kMinChunkBytes = 16;
constexpr uint32_t kEnd = 0xFFFFFFFFu;
constexpr uint32_t kUsed = 0xA110C8EDu;

// The chunk header at offset at. The block starts 256-byte aligned and every
// chunk offset is a multiple of 8, so the header is always aligned (the
// console's CPU traps on a misaligned word); the cast goes through void*
// because the compiler cannot see that.
ChunkHeader* chunk_at(uint8_t* base, uint32_t at) {
  return static_cast<ChunkHeader*>(static_cast<void*>(base + at));
}

}  // namespace

Heap g_heap;

Heap& plugin_heap() {
  return g_heap;
}

bool Heap::take_block() {
  const int32_t id =
      sceKernelAllocPartitionMemory(kPartitionUser, "block", kAllocLowest, kBlockBytes, nullptr);
  if (id < 0) {
    return false;
  }
  base_ = static_cast<uint8_t*>(sceKernelGetBlockHeadAddr(id));
  if (base_ == nullptr) {
    return false;
  }
  block_id_ = id;
  auto* first = chunk_at(base_, 0);
  first->bytes = kBlockBytes;
  first->link = kEnd;
  free_head_ = 0;
  HEAP_POISON(base_ + kHeaderBytes, kBlockBytes - kHeaderBytes);
  return true;
}

void* Heap::alloc(uint32_t size_bytes) {
  if (base_ == nullptr && !take_block()) {
    return nullptr;
  }
  if (size_bytes > kBlockBytes - kHeaderBytes) {
    return nullptr;
  }
  uint32_t need = (size_bytes + 7u) / 8u * 8u + kHeaderBytes;
  need = need < kMinChunkBytes ? kMinChunkBytes : need;

  uint32_t* link_to_here = &free_head_;
  for (uint32_t at = free_head_; at != kEnd;) {
    auto* chunk = chunk_at(base_, at);
    if (chunk->bytes >= need) {
      if (chunk->bytes - need >= kMinChunkBytes) {
        // Split: the tail stays free in the chunk's place in the list.
        HEAP_UNPOISON(base_ + at + need, kHeaderBytes);
        auto* rest = chunk_at(base_, at + need);
        rest->bytes = chunk->bytes - need;
        rest->link = chunk->link;
        *link_to_here = at + need;
        chunk->bytes = need;
      } else {
        *link_to_here = chunk->link;
      }
      chunk->link = kUsed;
      in_use_bytes_ += chunk->bytes;
      HEAP_UNPOISON(base_ + at + kHeaderBytes, size_bytes);
      return base_ + at + kHeaderBytes;
    }
    link_to_here = &chunk->link;
    at = chunk->link;
  }
  return nullptr;
}

void Heap::free(void* p) {
  auto* bytes = static_cast<uint8_t*>(p);
  if (bytes == nullptr || base_ == nullptr || bytes < base_ + kHeaderBytes ||
      bytes >= base_ + kBlockBytes) {
    return;
  }
  const auto at = static_cast<uint32_t>(bytes - base_) - kHeaderBytes;
  if (at % 8u != 0) {
    return;
  }
  auto* chunk = chunk_at(base_, at);
  if (chunk->link != kUsed) {
    return;
  }
  in_use_bytes_ -= chunk->bytes;
  HEAP_POISON(base_ + at + kHeaderBytes, chunk->bytes - kHeaderBytes);

  // Find the free neighbours: prev before the chunk, next after it.
  uint32_t prev = kEnd;
  uint32_t next = free_head_;
  while (next != kEnd && next < at) {
    prev = next;
    next = chunk_at(base_, next)->link;
  }
  chunk->link = next;
  if (next != kEnd && at + chunk->bytes == next) {
    const auto* after = chunk_at(base_, next);
    chunk->bytes += after->bytes;
    chunk->link = after->link;
    HEAP_POISON(base_ + next, kHeaderBytes);
  }
  if (prev == kEnd) {
    free_head_ = at;
    return;
  }
  auto* before = chunk_at(base_, prev);
  if (prev + before->bytes == at) {
    before->bytes += chunk->bytes;
    before->link = chunk->link;
    HEAP_POISON(base_ + at, kHeaderBytes);
  } else {
    before->link = at;
  }
}

bool Heap::release() {
  if (base_ == nullptr) {
    return true;
  }
  if (in_use_bytes_ != 0) {
    return false;
  }
  // The memory goes back to the console as it came, readable by its next owner.
  HEAP_UNPOISON(base_, kBlockBytes);
  sceKernelFreePartitionMemory(block_id_);
  block_id_ = -1;
  base_ = nullptr;
  free_head_ = 0;
  return true;
}
