#ifndef CT_RUNTIME_KST_CAPI_H
#define CT_RUNTIME_KST_CAPI_H

/* The VR runtime's C interface as the tool calls it. The functions are
   defined by the client shim (target ct_runtime_shim), which loads the
   runtime library LibKSTRT64_1.so on kst_Initialize and forwards every call
   to it; while no library is loaded each function gives a fixed
   "not initialised" answer (see kst_entry_list.h).

   Where the runtime library is looked for, in order:
     1. $LIBKST_DLL_DIR, or, when that is unset, the build tree's output
        folder if the running program lies inside the tree it was built in;
     2. the system's library search path ($LD_LIBRARY_PATH, then the
        standard library folders). */

#include "runtime/kst_entry_list.h"
#include "runtime/kst_types.h"

#define KST_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define KST_DECLARE_ENTRY_POINT(answer, ret, name, params, args) KST_EXPORT ret name params;
KST_ENTRY_POINTS(KST_DECLARE_ENTRY_POINT)

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CT_RUNTIME_KST_CAPI_H */
