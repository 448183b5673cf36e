// The plugin's own heap: every allocation of the plugin comes from here.
//
// 1024 KiB taken from user memory partition 2 as one block named "block" at
// the first allocation, and given back only by release once nothing in it is
// in use (module_stop does that last). Allocations are 8-byte aligned, found
// first fit and coalesced with free neighbours when freed. A request that does
// not fit, or a block that cannot be had, gives null; the next allocation
// tries for the block again. Nothing here blocks or logs; the heap is for the
// plugin's threads, hooks and entry points, which one CPU runs one at a time.
//
// heap_new / heap_delete construct and destroy an object in heap memory;
// heap_new gives null, without constructing, when there is no room.
#pragma once

#include <cstdint>
#include <new>

class Heap {
 public:
  static constexpr uint32_t kBlockBytes = 1024 * 1024;
  // Every allocation takes this much more of the block than it asked for.
  static constexpr uint32_t kChunkHeaderBytes = 8;

  constexpr Heap() = default;

  void* alloc(uint32_t size_bytes);
  // Frees what alloc gave; null and addresses it did not give are ignored.
  void free(void* p);
  // Bytes of the block held by live allocations, their headers included: 0
  // when everything has been freed.
  uint32_t bytes_in_use() const { return in_use_bytes_; }

  // Returns the block to its partition when nothing in it is in use; true
  // when the heap holds no block afterwards. A live allocation keeps the block
  // where it is, since freeing it would take memory from under its user. The
  // next allocation takes a block again.
  bool release();

 private:
  bool take_block();

  int32_t block_id_ = -1;
  uint8_t* base_ = nullptr;
  uint32_t free_head_ = 0;  // offset of the first free chunk, by address
  uint32_t in_use_bytes_ = 0;
};

// The plugin's one heap, process-wide state like the manager's globals.
extern Heap g_heap;
Heap& plugin_heap();

inline void* heap_alloc(uint32_t size_bytes) {
  return plugin_heap().alloc(size_bytes);
}
inline void heap_free(void* p) {
  plugin_heap().free(p);
}
inline uint32_t heap_bytes_in_use() {
  return plugin_heap().bytes_in_use();
}
inline bool heap_release() {
  return plugin_heap().release();
}

template <class T, class... A>
T* heap_new(A&&... args) {
  static_assert(alignof(T) <= 8, "the heap aligns to 8 bytes");
  void* p = heap_alloc(static_cast<uint32_t>(sizeof(T)));
  return p != nullptr ? new (p) T(static_cast<A&&>(args)...) : nullptr;
}

template <class T>
void heap_delete(T* p) {
  if (p != nullptr) {
    p->~T();
    heap_free(p);
  }
}
