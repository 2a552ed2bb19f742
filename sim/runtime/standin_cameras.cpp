// The external-camera entry points of the runtime stand-in.

#include "sim/runtime/standin.h"

using namespace KST::Sim;

extern "C" {

kstResult kst_SetExternalCameraProperties(kstSession session, const char* name, const kstCameraIntrinsics* intrinsics,
                                          const kstCameraExtrinsics* extrinsics) {
    kstResult result = kstSuccess;
    // The session is only validated: the camera store is process-wide and shared by every session.
    if (WorldOfSession(session, &result) == nullptr) {
        return SetLastError(result, "kst_SetExternalCameraProperties: invalid session");
    }
    result = ExternalCameras().Set(name, intrinsics, extrinsics);
    // Every store failure (a bad name, both parts null, or a full store) is recorded under this
    // one text.
    return result == kstSuccess ? result : SetLastError(result, "kst_SetExternalCameraProperties: camera not stored");
}

kstResult kst_GetExternalCameras(kstSession session, kstExternalCamera* cameras, uint32_t* inoutCameraCount) {
    kstResult result = kstSuccess;
    if (WorldOfSession(session, &result) == nullptr) {
        return SetLastError(result, "kst_GetExternalCameras: invalid session");
    }
    // On an empty store the caller gets the error with the count already set to zero.
    result = ExternalCameras().List(cameras, inoutCameraCount);
    return result == kstSuccess ? result : SetLastError(result, "kst_GetExternalCameras: no cameras");
}

}  // extern "C"
