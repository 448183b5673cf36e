// The console's names for exported functions and variables (NIDs): the first
// four bytes of the SHA-1 digest of the name, read as a little-endian word.
// Host code.
#pragma once

#include <cstdint>
#include <string_view>

namespace tizo::prx {

uint32_t nid_of(std::string_view name);

}  // namespace tizo::prx
