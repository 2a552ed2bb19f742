// TGA files: decoding either fails or yields exactly width x height RGBA pixels.
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/texture_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int32_t flags : {0, 4 | 1}) {
        KST::Render::TextureImage image;
        std::string error;
        if (!KST::Render::DecodeTGA(data, size, flags, 200, "fuzz_c.tga", &image, &error)) continue;
        if (image.data.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4u) {
            __builtin_trap();
        }
    }
    return 0;
}
