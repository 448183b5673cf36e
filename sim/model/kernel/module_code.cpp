/*
 * Maps a module file's functions, by source name, to address ranges read from its DWARF debug
 * information through libdw. read_file walks every compilation unit and collects, recursively, the
 * ranges of each subprogram and inlined subroutine, sorted by start. module_function_ranges reads
 * each path once into a process-wide cache guarded by a mutex. It then returns only the requested
 * names, with each range shifted by the load base.
 */
#include "sim/model/kernel/module_code.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "sim/model/kernel/fatal.h"

namespace sim {

namespace {

using Ranges = std::map<std::string, std::vector<MeteredRoutine::Range>>;

// Every function of the file with code, by source name, relative to the
// file's own addresses.
void collect(Dwarf_Die* die, Ranges& out) {
  const int tag = dwarf_tag(die);
  // Both out-of-line functions and the copies inlined into callers are collected under the same
  // name.
  if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) {
    Dwarf_Attribute attribute;
    const char* name = nullptr;
    // The name may sit on the declaration or the abstract instance that this
    // concrete or inlined copy points to.
    if (dwarf_attr_integrate(die, DW_AT_name, &attribute) != nullptr) {
      name = dwarf_formstring(&attribute);
    }
    if (name != nullptr) {
      Dwarf_Addr base = 0;
      Dwarf_Addr start = 0;
      Dwarf_Addr end = 0;
      // dwarf_ranges returns the next offset, 0 when done or -1 on error, so the loop stops in
      // both cases.
      for (ptrdiff_t offset = 0; (offset = dwarf_ranges(die, offset, &base, &start, &end)) > 0;) {
        // Empty ranges are skipped.
        if (end > start) {
          out[name].push_back({static_cast<uintptr_t>(start), static_cast<uintptr_t>(end)});
        }
      }
    }
  }
  Dwarf_Die child;
  // A nonzero result means the entry has no children, or that they could not be read.
  if (dwarf_child(die, &child) != 0) {
    return;
  }
  do {
    // Recursion reaches functions nested in namespaces or classes and inlined copies inside other
    // functions.
    collect(&child, out);
  } while (dwarf_siblingof(&child, &child) == 0);
}

Ranges read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fatal("cannot open module %s to read its debug information", path.c_str());
  }
  Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
  if (dwarf == nullptr) {
    close(fd);
    fatal("module %s has no debug information: build it with -g", path.c_str());
  }
  Ranges all;
  Dwarf_Off offset = 0;
  Dwarf_Off next = 0;
  size_t header_bytes = 0;
  while (dwarf_nextcu(dwarf, offset, &next, &header_bytes, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die unit;
    // A unit's first entry lies past its header, at offset + header_bytes.
    if (dwarf_offdie(dwarf, offset + header_bytes, &unit) != nullptr) {
      collect(&unit, all);
    }
    offset = next;
  }
  dwarf_end(dwarf);
  close(fd);
  // A name can collect ranges from several units and inlined sites, so each list is sorted by
  // start.
  for (auto& [name, ranges] : all) {
    std::sort(ranges.begin(), ranges.end(),
              [](const MeteredRoutine::Range& a, const MeteredRoutine::Range& b) { return a.begin < b.begin; });
  }
  return all;
}

}  // namespace

std::map<std::string, std::vector<MeteredRoutine::Range>> module_function_ranges(
    const std::string& path, uintptr_t load_base, const std::vector<std::string>& names) {
  // The cache is shared by every caller in the process; the lock is held during the read, so
  // concurrent first calls read a file only once.
  static std::mutex mutex;
  static std::map<std::string, Ranges> files;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = files.find(path);
  if (it == files.end()) {
    it = files.emplace(path, read_file(path)).first;
  }
  Ranges found;
  for (const std::string& name : names) {
    auto f = it->second.find(name);
    if (f == it->second.end()) {
      continue;
    }
    for (const MeteredRoutine::Range& r : f->second) {
      // Cached ranges are relative to the file, so each call adds its own load base.
      found[name].push_back({r.begin + load_base, r.end + load_base});
    }
  }
  return found;
}

}  // namespace sim
