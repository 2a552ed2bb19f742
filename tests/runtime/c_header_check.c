/* The runtime interface header must compile as C, with the layouts the C++
   side checks. */
#include <stddef.h>

#include "runtime/kst_capi.h"

size_t CtCLayoutOfExternalCamera(size_t* out_intrinsicsOffset, size_t* out_extrinsicsOffset,
                                 size_t* out_additionalLatencyOffset) {
    *out_intrinsicsOffset = offsetof(kstExternalCamera, intrinsics);
    *out_extrinsicsOffset = offsetof(kstExternalCamera, extrinsics);
    *out_additionalLatencyOffset = offsetof(kstCameraExtrinsics, additionalLatencySeconds);
    return sizeof(kstExternalCamera);
}
