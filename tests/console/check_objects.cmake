# Checks that the console code, linked as one module, calls nothing but the
# platform's libraries and the console's C and C++ runtime.
#
# Run with cmake -P and -DNM=<nm of the target>, -DOBJECT_LIST=<a file that
# names the object files, one a line> and -DPLATFORM_DIR=<platform/>. Every
# symbol that the objects use and do not define themselves has to be a
# function declared in platform/ or one of the runtime's few functions below;
# anything else (a host library call, the C++ library's allocator or streams, a
# thread-safe static's guard) fails the check, naming the symbol and the
# objects that use it.

cmake_minimum_required(VERSION 3.25)

# What the console's runtime gives a kernel module: the C library's memory and
# string functions, and libgcc's helpers for 64-bit integer arithmetic and bit
# counting, which the compiler calls on a 32-bit CPU.
set(runtime_functions memset memcpy memmove memcmp strlen strcmp strncmp)
set(runtime_pattern
    "^__(u?divdi3|u?moddi3|muldi3|ashldi3|ashrdi3|lshrdi3|negdi2|u?cmpdi2|clz[sd]i2|ctz[sd]i2|popcount[sd]i2|bswap[sd]i2)$")

# The platform's functions: every name followed by an argument list in the
# headers, comments left out.
file(GLOB platform_headers "${PLATFORM_DIR}/*.h")
set(platform_functions "")
foreach(header IN LISTS platform_headers)
  file(READ "${header}" text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*\\(" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "[ \t\n]*\\($" "" name "${call}")
    list(APPEND platform_functions "${name}")
  endforeach()
endforeach()
if(NOT "sceKernelCreateThread" IN_LIST platform_functions)
  message(FATAL_ERROR "found no platform functions in ${PLATFORM_DIR}")
endif()

# The module's own symbols, and what each object needs from outside itself.
file(STRINGS "${OBJECT_LIST}" objects)
set(defined "")
set(needed "")
foreach(object IN LISTS objects)
  execute_process(COMMAND "${NM}" -P -g "${object}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) ([A-Za-z])")
      set(name "${CMAKE_MATCH_1}")
      if(CMAKE_MATCH_2 MATCHES "^[Uwv]$")
        list(APPEND needed "${name}")
        list(APPEND users_of_${name} "${object}")
      else()
        list(APPEND defined "${name}")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES needed)

set(foreign "")
foreach(name IN LISTS needed)
  if(name IN_LIST defined OR name IN_LIST platform_functions OR name IN_LIST runtime_functions
     OR name MATCHES "${runtime_pattern}")
    continue()
  endif()
  list(REMOVE_DUPLICATES users_of_${name})
  list(JOIN users_of_${name} ", " users)
  string(APPEND foreign "  ${name} (used by ${users})\n")
endforeach()
if(foreign)
  message(FATAL_ERROR "console code calls what the console does not have:\n${foreign}")
endif()
list(LENGTH objects object_count)
message(STATUS "${object_count} console objects use only platform/ and the console's runtime")
