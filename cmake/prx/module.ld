/* The module's layout, linked at address 0 for the console's loader to
   relocate: code first, then the export and import tables with the zero
   words around them that the loader expects, the module record in its own
   section (one loader finds it by that name, the other by the offset
   tizo-prx writes into the load segment), read-only data, data, bss. The
   module takes no global pointer (it is built with -G0), but the record still
   carries _gp where the console's toolchain puts it. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(module_start)

SECTIONS
{
  . = 0;
  .text : { *(.text .text.*) }
  .sceStub.text : { KEEP(*(.sceStub.text)) }
  .lib.ent : {
    LONG(0)
    __lib_ent_top = .;
    KEEP(*(.lib.ent))
    __lib_ent_bottom = .;
    LONG(0)
  }
  .lib.stub : {
    LONG(0)
    __lib_stub_top = .;
    KEEP(*(.lib.stub))
    __lib_stub_bottom = .;
    LONG(0)
  }
  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) }
  .rodata.sceResident : { KEEP(*(.rodata.sceResident)) }
  .rodata.sceNid : { KEEP(*(.rodata.sceNid)) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  _gp = ALIGN(16) + 0x7FF0;
  .bss : { *(.bss .bss.*) *(COMMON) }

  /* Static constructors would need a C runtime to run them; the module's
     objects are all constant-initialised. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "the module has static constructors, which nothing would run")

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
    *(.mdebug.*) *(.gcc_compiled_long32) *(.note.*) *(.eh_frame) *(.eh_frame_hdr)
  }
}
