#include "kernel/system.h"
#include "platform/entry.h"
#include "tool/camera_tool.h"
#include "tool/gl_view_renderer.h"
#if CT_TOOL_HAS_RUNTIME_SHIM
#include "tool/kst_runtime_api.h"
#endif

namespace {

KST::KstPlatform::RenderSurfaceRef CreateGlRenderer(void*, const KST::KstPlatform::DeviceParams&, SDL_Window* window,
                                                    const void*) {
    return KST::GlViewRenderer::Create(window);
}

// Starts the kernel, then builds the tool on the real parts.
KST::KstPlatform::Application* CreateApplication() {
    KST::System::Init();
    KST::ToolDependencies deps;
    deps.createRenderer = &CreateGlRenderer;
#if CT_TOOL_HAS_RUNTIME_SHIM
    deps.runtime = KST::CreateKstRuntimeApi();
#endif
    return new KST::CameraTool(std::move(deps));
}

}  // namespace

int main(int argc, char** argv) { return KST::KstPlatform::RunApplication(&CreateApplication, &KST::System::Destroy, argc, argv); }
