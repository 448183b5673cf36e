# Cross build for the console's instruction set: 32-bit little-endian MIPS II
# with a 32-bit floating-point register file, as Debian's mipsel-linux-gnu
# compiler builds it. Programs run under qemu-mipsel (there is no binfmt
# hand-off here, so CTest calls the emulator itself).
#
# The libraries come from build/mipsel-sysroot, which `scripts/setup --mipsel`
# unpacks from Debian's mipsel packages; the C library, libstdc++ and libgcc
# are the cross compiler's own, in /usr/mipsel-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-march=mips2 -mfp32 -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-march=mips2 -mfp32 -ffp-contract=off")

set(tizo_cross_root /usr/mipsel-linux-gnu)
get_filename_component(tizo_mipsel_sysroot "${CMAKE_CURRENT_LIST_DIR}/../build/mipsel-sysroot"
                       ABSOLUTE)
if(NOT EXISTS "${tizo_mipsel_sysroot}/usr/lib/mipsel-linux-gnu")
  message(FATAL_ERROR "${tizo_mipsel_sysroot} is missing: run scripts/setup --mipsel first")
endif()

set(CMAKE_FIND_ROOT_PATH "${tizo_mipsel_sysroot}" "${tizo_cross_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR}
    "${tizo_mipsel_sysroot}/usr/lib/mipsel-linux-gnu/pkgconfig:${tizo_mipsel_sysroot}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${tizo_mipsel_sysroot}")

# The unpacked libraries also need each other (libpng needs zlib) when linking.
set(tizo_mipsel_lib_dirs
    "${tizo_mipsel_sysroot}/usr/lib/mipsel-linux-gnu" "${tizo_mipsel_sysroot}/lib/mipsel-linux-gnu")
foreach(dir IN LISTS tizo_mipsel_lib_dirs)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
endforeach()

# qemu-mipsel finds the dynamic loader and the C and C++ runtimes under -L and
# the unpacked libraries through the guest's library path.
list(JOIN tizo_mipsel_lib_dirs ":" tizo_mipsel_library_path)
find_program(TIZO_QEMU_MIPSEL qemu-mipsel REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${TIZO_QEMU_MIPSEL};-L;${tizo_cross_root};-E;LD_LIBRARY_PATH=${tizo_mipsel_library_path}")
