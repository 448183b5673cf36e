/*
 * Implements the least-recently-used frame store. entries_ is a list ordered from most to least
 * recently used, and index_ maps the hash of each entry's compressed bytes to list iterators, so
 * several entries may share a hash. find() checks each candidate's limits and bytes, and moves a
 * hit to the front. keep() evicts from the back until the new frame's cost fits, then copies the
 * frame in at the front.
 */
#include "hostio/kept_frames.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace tizo::io {

namespace {

// Hashes the compressed bytes viewed as characters, so equal byte runs give equal hashes;
// different runs that collide are told apart in find().
size_t hash_of(std::span<const uint8_t> jpeg) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

}  // namespace

const KeptFrames::Frame* KeptFrames::find(std::span<const uint8_t> jpeg, const DecodeLimits& limits) {
  const auto [first, last] = index_.equal_range(hash_of(jpeg));
  for (auto it = first; it != last; ++it) {
    const Entries::iterator entry = it->second;
    if (entry->limits == limits && std::ranges::equal(entry->jpeg, jpeg)) {
      // splice relinks the node without copying, so the iterator stored in index_ stays valid
      // while the entry becomes the most recent.
      entries_.splice(entries_.begin(), entries_, entry);
      return &entry->frame;
    }
  }
  return nullptr;
}

void KeptFrames::keep(std::span<const uint8_t> jpeg, const DecodeLimits& limits, int32_t width, int32_t height,
                      const uint32_t* pixels) {
  const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t cost = cost_of(jpeg.size(), w * h);
  // A frame whose cost alone exceeds the budget is refused before anything is evicted, so the loop
  // below ends at the latest when the store is empty.
  if (cost > budget_bytes_) return;
  while (bytes_ + cost > budget_bytes_) drop_oldest();
  Entry entry{hash_of(jpeg), {jpeg.begin(), jpeg.end()}, limits, {width, height, {}}};
  entry.frame.pixels.reserve(w * h);
  for (size_t r = 0; r < h; ++r) {
    // Source rows are stride_px pixels apart but are stored packed; e.g. width 160 with stride 192
    // skips 32 pixels after each row.
    const uint32_t* row = pixels + r * static_cast<size_t>(limits.stride_px);
    entry.frame.pixels.insert(entry.frame.pixels.end(), row, row + w);
  }
  entries_.push_front(std::move(entry));
  index_.emplace(entries_.front().hash, entries_.begin());
  bytes_ += cost;
}

void KeptFrames::drop_oldest() {
  // Only the index node that points at this very entry is erased; other nodes with the same hash
  // belong to other frames.
  const Entries::iterator oldest = std::prev(entries_.end());
  const auto [first, last] = index_.equal_range(oldest->hash);
  for (auto it = first; it != last; ++it) {
    if (it->second == oldest) {
      index_.erase(it);
      break;
    }
  }
  // Recomputed from the stored sizes, which are the ones keep() charged, so bytes_ goes back to
  // exactly the sum of the remaining entries.
  bytes_ -= cost_of(oldest->jpeg.size(), oldest->frame.pixels.size());
  entries_.erase(oldest);
}

}  // namespace tizo::io
