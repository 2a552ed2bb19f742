// Model files: any bytes handed to the scene loader must give true or false,
// never a crash or a read outside the input.
#include <cstddef>
#include <cstdint>

#include "fake_render_device.h"
#include "render/xml_scene_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KST::Render::Testing::FakeRenderDevice device;
    KST::Render::Scene scene;
    std::vector<KST::Ptr<KST::Render::CollisionModel>> collision, ground;
    KST::Render::XmlSceneLoader loader;
    // Texture names resolve into a folder that does not exist: the fuzzer
    // exercises the XML, not the file system.
    loader.LoadFromText(reinterpret_cast<const char*>(data), size, "/nonexistent-ct-fuzz/", &device, &scene,
                        &collision, &ground);
    for (const auto& model : scene.Models) {
        for (uint16_t index : model->Indices) {
            if (index >= model->Vertices.size()) __builtin_trap();  // the loader must have rejected it
        }
    }
    return 0;
}
