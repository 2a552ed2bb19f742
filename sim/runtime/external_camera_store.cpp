/*
 * Keeps external-camera records in a vector guarded by one mutex. Set finds a record by exact name
 * or appends a zeroed one, then overwrites only the parts it was given. List copies records out in
 * the order their names were first stored, and Clear empties the store. Every method holds the
 * lock, so concurrent callers never see a half-written record.
 */
#include "sim/runtime/external_camera_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KST {
namespace Sim {

kstResult ExternalCameraStore::Set(const char* name, const kstCameraIntrinsics* intrinsics,
                                   const kstCameraExtrinsics* extrinsics) {
    if (name == nullptr || (intrinsics == nullptr && extrinsics == nullptr)) {
        return kstError_InvalidParameter;
    }
    // A name that fills the whole field without a terminator is refused, so every stored name
    // keeps a trailing zero byte.
    const size_t length = strnlen(name, KST_EXTERNAL_CAMERA_NAME_SIZE);
    if (length == 0 || length >= KST_EXTERNAL_CAMERA_NAME_SIZE) {
        return kstError_InvalidParameter;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(cameras_.begin(), cameras_.end(), [&](const kstExternalCamera& c) {
        return std::strncmp(c.name, name, KST_EXTERNAL_CAMERA_NAME_SIZE) == 0;
    });
    if (it == cameras_.end()) {
        // The cap applies only to new names: updating a stored name still succeeds when the store
        // is full.
        if (cameras_.size() >= kMaxCameras) {
            return kstError_InsufficientArraySize;
        }
        kstExternalCamera fresh;
        // Zeroing the whole struct makes unset parts and padding read back as zero bytes, and it
        // terminates the copied name.
        std::memset(&fresh, 0, sizeof fresh);
        std::memcpy(fresh.name, name, length);
        cameras_.push_back(fresh);
        // push_back may reallocate, so the iterator is taken afresh from the new end.
        it = cameras_.end() - 1;
    }
    // Copied as bytes, so that the read-back equals what was sent bit for bit.
    if (intrinsics != nullptr) {
        std::memcpy(&it->intrinsics, intrinsics, sizeof *intrinsics);
    }
    if (extrinsics != nullptr) {
        std::memcpy(&it->extrinsics, extrinsics, sizeof *extrinsics);
    }
    // A runtime that does not keep what it is given, for tests of the client's
    // read-back check: the stored latency drifts by a millisecond.
    const char* alter = std::getenv("CT_SIM_ALTER_STORED_CAMERA");
    if (alter != nullptr && alter[0] == '1') {
        it->extrinsics.additionalLatencySeconds += 0.001;
    }
    return kstSuccess;
}

kstResult ExternalCameraStore::List(kstExternalCamera* out_cameras, uint32_t* inout_count) const {
    if (out_cameras == nullptr || inout_count == nullptr) {
        return kstError_InvalidParameter;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies the smaller of the stored count and the capacity. For example, with five stored and
    // room for three, it copies three, sets the count to three and still succeeds.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(cameras_.size(), *inout_count));
    if (n > 0) {
        std::memcpy(out_cameras, cameras_.data(), n * sizeof(kstExternalCamera));
    }
    *inout_count = n;
    // An empty store is an error, although the count has already been set to zero.
    return cameras_.empty() ? kstError_NoExternalCameraInfo : kstSuccess;
}

void ExternalCameraStore::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    cameras_.clear();
}

}  // namespace Sim
}  // namespace KST
