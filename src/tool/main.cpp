#include "platform/entry.h"
#include "tool/camera_tool.h"
#include "tool/gl_view_renderer.h"

namespace {

KST::KstPlatform::RenderSurfaceRef CreateGlRenderer(void*, const KST::KstPlatform::DeviceParams&, SDL_Window* window,
                                                    const void*) {
    return KST::GlViewRenderer::Create(window);
}

KST::KstPlatform::Application* CreateApplication() {
    KST::ToolDependencies deps;
    deps.createRenderer = &CreateGlRenderer;
    return new KST::CameraTool(std::move(deps));
}

}  // namespace

int main(int argc, char** argv) { return KST::KstPlatform::RunApplication(&CreateApplication, nullptr, argc, argv); }
