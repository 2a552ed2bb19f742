// DDS files: decoding either fails or yields pixel data that covers every
// level the header announces, which is what the texture upload reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/texture_layout.h"
#include "render/texture_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int32_t flags : {0, 1}) {
        KST::Render::TextureImage image;
        std::string error;
        if (!KST::Render::DecodeDDS(data, size, flags, &image, &error)) continue;
        size_t needed = 0;
        if (!KST::Render::TextureDataBytes(image.formatFlags, image.width, image.height, image.mipCount, &needed) ||
            image.data.size() < needed) {
            __builtin_trap();
        }
    }
    return 0;
}
