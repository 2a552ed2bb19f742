/*
 * Owns one Dear ImGui context and runs it either on the SDL2 and OpenGL3 back-ends or headless.
 * InitForWindow or InitHeadless must run before NewFrame. Those calls, NewFrame and Shutdown make
 * this object's context current first. SetFontScale and SetHeadlessDisplaySize act on whatever
 * context is current. Shutdown returns at once when nothing was started, and the destructor calls
 * it before destroying the context.
 */
#include "tool/panel_library.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

namespace KST {

PanelLibrary::PanelLibrary() : context_(ImGui::CreateContext()) {}

PanelLibrary::~PanelLibrary() {
    Shutdown();
    ImGui::DestroyContext(context_);
}

bool PanelLibrary::InitForWindow(SDL_Window* window, void* glContext) {
    ImGui::SetCurrentContext(context_);
    if (!ImGui_ImplSDL2_InitForOpenGL(window, glContext)) {
        return false;
    }
    // If the OpenGL3 back-end fails, the SDL2 back-end already started is shut down. A failed call
    // therefore leaves neither back-end running and started_ false.
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        ImGui_ImplSDL2_Shutdown();
        return false;
    }
    windowBackends_ = true;
    started_ = true;
    return true;
}

void PanelLibrary::InitHeadless(int width, int height) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // A headless run reads and writes no imgui.ini.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // This builds the font atlas, which ImGui::NewFrame needs. With no renderer, the pixels are
    // not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    SetHeadlessDisplaySize(width, height);
    started_ = true;
}

void PanelLibrary::SetHeadlessDisplaySize(int width, int height) {
    ImGuiIO& io = ImGui::GetIO();
    // Sizes of zero or below become 1, so the display is never empty.
    io.DisplaySize = ImVec2(static_cast<float>(width > 0 ? width : 1), static_cast<float>(height > 0 ? height : 1));
}

void PanelLibrary::SetFontScale(float scale) { ImGui::GetIO().FontGlobalScale = scale; }

void PanelLibrary::NewFrame() {
    ImGui::SetCurrentContext(context_);
    if (windowBackends_) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    } else {
        // Without the SDL2 back-end nothing measures time, so each frame counts as a fixed 1/60 s.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    }
    ImGui::NewFrame();
}

bool PanelLibrary::ProcessEvent(const SDL_Event* event) {
    // Headless, events are never consumed and ImGui is not touched.
    return windowBackends_ && ImGui_ImplSDL2_ProcessEvent(event);
}

void PanelLibrary::Shutdown() {
    if (!started_) {
        return;
    }
    ImGui::SetCurrentContext(context_);
    if (windowBackends_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        windowBackends_ = false;
    }
    started_ = false;
}

}  // namespace KST
