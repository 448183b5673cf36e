/*
 * Two readers of the plugin's records behind one interface. The host reader casts slots and ids
 * straight to the harness's own SkinTracker and Heap types. The console reader instead treats a
 * slot as a 32-bit console address. It reads each field at an offset taken from the ELF's DWARF
 * through libdw: console_record_layout finds the record's definition, read_members collects its
 * direct members, and the constructor resolves every needed offset once. Console reads copy bytes
 * out through AddressSpace::host.
 */
#include "sim/harness/plugin_memory.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "plugin/heap.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/fatal.h"
#include "tracker/skin_tracker.h"

namespace sim {

namespace {

class HostPluginMemory final : public PluginMemory {
 public:
  // The slot holds a host pointer; its numeric value is the id, so a null slot gives id 0 and
  // tracker() can turn the id back into the object.
  uint64_t pointer_at(const void* slot) const override {
    return reinterpret_cast<uintptr_t>(*static_cast<const SkinTracker* const*>(slot));
  }

  TrackerView tracker(uint64_t id) const override {
    TrackerView view;
    if (id == 0) return view;
    // The id is taken to name a live SkinTracker in this process; decode_buf and image stay host
    // pointers into its buffers.
    const auto& t = *reinterpret_cast<const SkinTracker*>(static_cast<uintptr_t>(id));
    view.id = id;
    view.box = t.box;
    view.decode_buf = t.decode_buf;
    view.image = t.image;
    view.frame_ready = t.frame_ready;
    view.keep_modules = t.keep_modules;
    view.row_threshold = t.row_threshold;
    view.col_threshold = t.col_threshold;
    view.block_filter_on = t.block_filter_on;
    view.block_size = t.block_size;
    view.block_threshold = t.block_threshold;
    view.video_thid = t.video_thid;
    return view;
  }

  uint32_t heap_bytes_in_use(const void* heap) const override {
    return static_cast<const Heap*>(heap)->bytes_in_use();
  }
};

// Null for a DIE without a name attribute, such as an anonymous type or member; callers skip
// those.
const char* die_name(Dwarf_Die* die) {
  Dwarf_Attribute attribute;
  return dwarf_attr(die, DW_AT_name, &attribute) != nullptr ? dwarf_formstring(&attribute) : nullptr;
}

void read_members(Dwarf_Die* record, RecordLayout& layout) {
  Dwarf_Attribute size;
  Dwarf_Word bytes = 0;
  // bytes is set only when the size is present as an unsigned constant; otherwise it stays 0.
  if (dwarf_attr(record, DW_AT_byte_size, &size) != nullptr && dwarf_formudata(&size, &bytes) == 0) {
    layout.bytes = static_cast<uint32_t>(bytes);
  }
  Dwarf_Die child;
  // A nonzero result means no children (or an error), leaving fields empty.
  if (dwarf_child(record, &child) != 0) return;
  do {
    Dwarf_Attribute location;
    Dwarf_Word offset = 0;
    const char* name = die_name(&child);
    // Only named members with a constant offset are kept. Inheritance entries, nested types and
    // members whose location is an expression are skipped, and a repeated name keeps its last
    // offset.
    if (dwarf_tag(&child) == DW_TAG_member && name != nullptr &&
        dwarf_attr(&child, DW_AT_data_member_location, &location) != nullptr &&
        dwarf_formudata(&location, &offset) == 0) {
      layout.fields[name] = static_cast<uint32_t>(offset);
    }
  } while (dwarf_siblingof(&child, &child) == 0);
}

// The definition (not a declaration) of the class or struct with this name,
// searched through the top level of every unit.
bool find_record(Dwarf* dwarf, RecordLayout& layout) {
  Dwarf_Off offset = 0;
  Dwarf_Off next = 0;
  size_t header_bytes = 0;
  // offset is the unit header's start; adding header_bytes reaches the unit's own DIE.
  while (dwarf_nextcu(dwarf, offset, &next, &header_bytes, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die unit;
    Dwarf_Die die;
    if (dwarf_offdie(dwarf, offset + header_bytes, &unit) != nullptr && dwarf_child(&unit, &die) == 0) {
      do {
        const int tag = dwarf_tag(&die);
        const char* name = die_name(&die);
        // Forward declarations are passed over, so the first full definition wins. A record
        // declared inside a namespace is a child of that namespace's DIE and is not reached.
        if ((tag == DW_TAG_class_type || tag == DW_TAG_structure_type) && name != nullptr &&
            layout.type_name == name && !dwarf_hasattr(&die, DW_AT_declaration)) {
          read_members(&die, layout);
          return true;
        }
      } while (dwarf_siblingof(&die, &die) == 0);
    }
    // On to the next unit's header; the loop ends when dwarf_nextcu finds no more.
    offset = next;
  }
  return false;
}

class ConsolePluginMemory final : public PluginMemory {
 public:
  // Every offset is looked up once, so a renamed field fails here rather
  // than at the first frame, and a view reads no names.
  ConsolePluginMemory(const AddressSpace& space, const std::string& elf_path)
      : space_(space), fields_(tracker_fields(console_record_layout(elf_path, "SkinTracker"))),
        heap_in_use_(console_record_layout(elf_path, "Heap").at("in_use_bytes_")) {}

  uint64_t pointer_at(const void* slot) const override {
    uint32_t address;
    // Copied rather than dereferenced, so neither host alignment nor a host pointer width is
    // assumed; a console pointer is always 4 bytes.
    std::memcpy(&address, slot, sizeof address);
    return address;
  }

  TrackerView tracker(uint64_t id) const override {
    TrackerView view;
    if (id == 0) return view;
    // Ids here come from pointer_at, which returns 32-bit values, so this narrowing loses nothing.
    const auto address = static_cast<uint32_t>(id);
    view.id = id;
    read(address, fields_.box, &view.box, sizeof view.box);
    view.decode_buf = frame_at(address, fields_.decode_buf);
    view.image = frame_at(address, fields_.image);
    // These fields are read as one byte each, matching the uint8_t members of the view.
    read(address, fields_.frame_ready, &view.frame_ready, 1);
    read(address, fields_.keep_modules, &view.keep_modules, 1);
    read(address, fields_.row_threshold, &view.row_threshold, 1);
    read(address, fields_.col_threshold, &view.col_threshold, 1);
    read(address, fields_.block_filter_on, &view.block_filter_on, 1);
    read(address, fields_.block_size, &view.block_size, 1);
    read(address, fields_.block_threshold, &view.block_threshold, 1);
    read(address, fields_.video_thid, &view.video_thid, sizeof view.video_thid);
    return view;
  }

  uint32_t heap_bytes_in_use(const void* heap) const override {
    uint32_t bytes;
    // heap is the host address of g_heap's bytes; the counter lies at the offset DWARF gave for
    // in_use_bytes_.
    std::memcpy(&bytes, static_cast<const uint8_t*>(heap) + heap_in_use_, sizeof bytes);
    return bytes;
  }

 private:
  // The offsets of the SkinTracker fields a view reads.
  struct TrackerFields {
    uint32_t box, decode_buf, image, frame_ready, keep_modules, row_threshold, col_threshold, block_filter_on,
        block_size, block_threshold, video_thid;
  };
  // Aggregate initialisation, so the order must match the member order of TrackerFields.
  static TrackerFields tracker_fields(const RecordLayout& t) {
    return {t.at("box"),           t.at("decode_buf"),      t.at("image"),         t.at("frame_ready"),
            t.at("keep_modules"),  t.at("row_threshold"),   t.at("col_threshold"), t.at("block_filter_on"),
            t.at("block_size"),    t.at("block_threshold"), t.at("video_thid")};
  }

  void read(uint32_t record, uint32_t offset, void* out, uint32_t bytes) const {
    // host() is null unless the whole range from record+offset through bytes is mapped; the error
    // names the record's address.
    const uint8_t* host = space_.host(record + offset, bytes);
    if (host == nullptr) fatal("the plugin's tracker at 0x%08X is not in the console's memory", record);
    std::memcpy(out, host, bytes);
  }

  // A host view of the frame a pointer field points to; null for a null,
  // misaligned or stray pointer, which the checks then report.
  const uint32_t* frame_at(uint32_t record, uint32_t offset) const {
    uint32_t address;
    read(record, offset, &address, sizeof address);
    // The whole frame must be mapped, 160 × 128 × 4 = 81,920 bytes from address; a partly mapped
    // buffer gives null too.
    if (address % alignof(uint32_t) != 0) return nullptr;
    return static_cast<const uint32_t*>(static_cast<const void*>(space_.host(address, 160 * 128 * 4)));
  }

  const AddressSpace& space_;
  TrackerFields fields_;
  uint32_t heap_in_use_ = 0;
};

}  // namespace

uint32_t RecordLayout::at(const std::string& field) const {
  const auto it = fields.find(field);
  // The message names the ELF, the field and the record, taken from the layout.
  if (it == fields.end()) fatal("%s describes no field %s of %s", path.c_str(), field.c_str(), type_name.c_str());
  return it->second;
}

RecordLayout console_record_layout(const std::string& elf_path, const char* type_name) {
  RecordLayout layout;
  layout.type_name = type_name;
  layout.path = elf_path;
  const int fd = open(elf_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fatal("cannot open %s to read the plugin's records", elf_path.c_str());
  // Null when the file has no DWARF; the descriptor is closed before the fatal report.
  Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
  if (dwarf == nullptr) {
    close(fd);
    fatal("%s has no debug information to read the plugin's records by", elf_path.c_str());
  }
  const bool found = find_record(dwarf, layout);
  // The layout keeps only copied strings and numbers, so it outlives the Dwarf handle closed here.
  dwarf_end(dwarf);
  close(fd);
  if (!found) fatal("%s describes no %s", elf_path.c_str(), type_name);
  return layout;
}

std::unique_ptr<PluginMemory> host_plugin_memory() { return std::make_unique<HostPluginMemory>(); }

std::unique_ptr<PluginMemory> console_plugin_memory(const AddressSpace& space, const std::string& elf_path) {
  return std::make_unique<ConsolePluginMemory>(space, elf_path);
}

}  // namespace sim
