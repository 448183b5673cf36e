// How the harness reads the plugin's records, as a debugger would: through
// the layout of the build that runs.
//
// The host-built module keeps its records in host layout with host pointers;
// tizo.prx keeps them in the console's layout, with 32-bit pointers that are
// console addresses, and its field offsets are read from the debug
// information of tizo.elf kept beside it. Either way a tracker is named by the
// pointer the plugin itself holds (its id), and a TrackerView is a copy of
// its fields taken at one instant, with host views of its frame buffers.
//
// Host-only; the reads never change the plugin's memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "analysis/region.h"

namespace sim {

class AddressSpace;

struct TrackerView {
  uint64_t id = 0;  // the pointer the plugin holds to the tracker; 0: none
  RegionBox box{};
  // Host views of the frame the tracker decoded and of its image (the same
  // buffer unless the decoder writes to a buffer of its own).
  const uint32_t* decode_buf = nullptr;
  const uint32_t* image = nullptr;
  uint8_t frame_ready = 0;
  uint8_t keep_modules = 0;
  uint8_t row_threshold = 0;
  uint8_t col_threshold = 0;
  uint8_t block_filter_on = 0;
  uint8_t block_size = 0;
  uint8_t block_threshold = 0;
  int32_t video_thid = -1;

  explicit operator bool() const { return id != 0; }
};

class PluginMemory {
 public:
  virtual ~PluginMemory() = default;
  // The tracker pointer in one of the plugin's slots (g_tracker, g_instance),
  // as an id; 0 when the slot is null.
  virtual uint64_t pointer_at(const void* slot) const = 0;
  // The tracker with that id as it is now; an empty view for id 0.
  virtual TrackerView tracker(uint64_t id) const = 0;
  // Bytes in use in the plugin's heap, from its g_heap record.
  virtual uint32_t heap_bytes_in_use(const void* heap) const = 0;
};

// A record type of tizo.prx as the debug information of elf_path lays it
// out: its size and its fields' byte offsets, by name. Fatal when the file
// has no debug information or no such type.
struct RecordLayout {
  uint32_t bytes = 0;
  std::map<std::string, uint32_t> fields;
  // The offset of a field; fatal, naming the record and the field, when it
  // has none.
  uint32_t at(const std::string& field) const;
  std::string type_name;
  std::string path;
};
RecordLayout console_record_layout(const std::string& elf_path, const char* type_name);

// The host build's records, read with the harness's own view of the types.
std::unique_ptr<PluginMemory> host_plugin_memory();

// tizo.prx's records, in the console's memory as space maps it, laid out as
// the debug information of elf_path says; fatal when that file lacks a record
// or a field the harness reads, with its name.
std::unique_ptr<PluginMemory> console_plugin_memory(const AddressSpace& space, const std::string& elf_path);

}  // namespace sim
