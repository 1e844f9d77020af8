// Built into every bundle by qov_add_bundle.
//
// The ABI record: an ELF note (owner "qov", type 1, one 32-bit word) that the host reads from
// the bundle's file before it runs any of the bundle's code, and refuses the bundle when the
// numbers differ. QOV_BUNDLE_ABI_VERSION, when defined, replaces the headers' number (for
// tests of that refusal only).
//
// The entry-point check: the reference below is defined by QOV_BUNDLE_ENTRY_POINTS, so a
// bundle that forgot the macro fails to link with an error that names it.
#include "qov/Version.h"

#ifndef QOV_BUNDLE_ABI_VERSION
#define QOV_BUNDLE_ABI_VERSION QOV_ABI_VERSION
#endif

#define QOV_RECORD_TEXT(x) #x
#define QOV_RECORD_NUMBER(x) QOV_RECORD_TEXT(x)

// clang-format off
__asm__(".pushsection .note.qov.abi,\"a\",@note\n"
        ".balign 4\n"
        ".long 4\n" // size of the owner name, "qov" and its NUL
        ".long 4\n" // size of the record
        ".long 1\n" // note type: the ABI version
        ".asciz \"qov\"\n"
        ".balign 4\n"
        ".long " QOV_RECORD_NUMBER(QOV_BUNDLE_ABI_VERSION) "\n"
        ".popsection\n");
// clang-format on
