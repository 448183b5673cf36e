# tizo.prx, the module a console owner installs: the console code built by a
# project of its own (cmake/prx) with Debian's mipsel cross compiler, and
# turned into the console's module file by this build's tizo-prx. It lands in
# prx/tizo.prx of the build folder, beside prx/tizo.elf, the linked ELF with
# its symbols and debug information.
#
# Host builds only: a cross build could not run its own tizo-prx, and the
# fuzz preset builds nothing but its targets.
if(CMAKE_CROSSCOMPILING OR TIZO_FUZZ)
  # Without tizo.prx the simulator runs the host build of the plugin.
  target_compile_definitions(tizo_run PRIVATE TIZO_PRX_PATH="")
  return()
endif()
find_program(TIZO_CONSOLE_CXX mipsel-linux-gnu-g++)
if(NOT TIZO_CONSOLE_CXX)
  message(FATAL_ERROR "mipsel-linux-gnu-g++ is missing, which builds tizo.prx: run scripts/setup")
endif()

include(ExternalProject)
set(TIZO_PRX_DIR "${PROJECT_BINARY_DIR}/prx")
set(TIZO_PRX "${TIZO_PRX_DIR}/tizo.prx")
# Lists go to the module build with | between their items.
string(REPLACE ";" "|" prx_warnings "${TIZO_WARNINGS}")
set(TIZO_PRX_CONFIGURE_ARGS
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/prx/toolchain.cmake
  -DTIZO_SOURCE_ROOT=${PROJECT_SOURCE_DIR}
  -DTIZO_CONSOLE_SOURCE_LIST=${TIZO_CONSOLE_SOURCE_LIST}
  -DTIZO_CONSOLE_INCLUDE=${TIZO_CONSOLE_INCLUDE}
  -DTIZO_PRX_TOOL=$<TARGET_FILE:tizo-prx>
  -DTIZO_WARNINGS=${prx_warnings}
  -DTIZO_WERROR=${TIZO_WERROR})
ExternalProject_Add(tizo_prx
  SOURCE_DIR "${PROJECT_SOURCE_DIR}/cmake/prx"
  BINARY_DIR "${TIZO_PRX_DIR}"
  CMAKE_ARGS ${TIZO_PRX_CONFIGURE_ARGS}
  # The sub-build tracks the console sources itself; it has to be asked.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${TIZO_PRX}" "${TIZO_PRX_DIR}/tizo.elf"
  DEPENDS tizo-prx)
# The simulator runs tizo.prx unless told otherwise, so it is built first.
target_compile_definitions(tizo_run PRIVATE TIZO_PRX_PATH="${TIZO_PRX}")
add_dependencies(tizo_run tizo_prx)
