#pragma once

// The runtime's external cameras: records kept exactly as they were set,
// keyed by name, listed in the order they were first stored.

#include <mutex>
#include <vector>

#include "runtime/kst_types.h"

namespace KST {
namespace Sim {

class ExternalCameraStore {
  public:
    static constexpr size_t kMaxCameras = 64;

    // Stores the given parts under name; a part passed as null keeps its
    // stored value (zero for a new camera). The name must be 1..31 characters.
    kstResult Set(const char* name, const kstCameraIntrinsics* intrinsics, const kstCameraExtrinsics* extrinsics);

    // Copies up to *inout_count records and sets *inout_count to the number
    // copied. kstError_NoExternalCameraInfo when nothing is stored.
    kstResult List(kstExternalCamera* out_cameras, uint32_t* inout_count) const;

    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<kstExternalCamera> cameras_;
};

}  // namespace Sim
}  // namespace KST
