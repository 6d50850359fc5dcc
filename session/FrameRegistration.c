// Penmark.dll's start-up registration of its unwind table (32-bit, DWARF-2
// unwinding), linked in place of the compiler's crtbegin.o: the link finds this
// object first (session/CMakeLists.txt) and puts it where crtbegin.o goes, ahead
// of the records of every object but the DLL start-up's own.
//
// The compiler's crtbegin.o hands the table to the shared libgcc DLL whenever the
// host has that DLL loaded. The unwinder that runs when code here throws is the
// one linked into this DLL, and it then knows none of the DLL's frames: the first
// exception, even one caught a frame above, ends the process. Here the table
// always goes to the linked unwinder, whatever the host has loaded, and nothing
// is loaded at start-up.

#if !defined(__i386__) || defined(__SEH__) || defined(__USING_SJLJ_EXCEPTIONS__)
#error "for 32-bit DWARF-2 unwinding only"
#endif

#include <stdlib.h>

// The linked unwinder's registry (libgcc_eh): a table runs from its start to a
// zero length word, which crtend.o puts at the end of the section.
void __register_frame(void* begin);
void __deregister_frame(void* begin);

// Empty: it marks where this object's share of the section begins.
static const char unwindTable[] __attribute__((used, section(".eh_frame"), aligned(4))) = {};

static void DeregisterUnwindTable(void) {
    __deregister_frame((void*)unwindTable);
}

// Called by name from crtend.o's constructor, before the DLL's entry point runs;
// the table leaves the registry when the DLL's exit list runs, as it is unloaded.
void __gcc_register_frame(void) {
    __register_frame((void*)unwindTable);
    atexit(DeregisterUnwindTable);
}
