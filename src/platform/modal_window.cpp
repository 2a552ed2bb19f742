/*
 * Runs a blocking dialog in a separate SDL window with its own GL and Dear ImGui contexts. It
 * calls the caller's draw callback once per frame until the callback reports an answer, the window
 * is closed or termination is requested. SavedContexts records the caller's current GL window, GL
 * context and ImGui context on entry and restores them on every return after it. This lets a
 * caller in the middle of its own frame carry on afterwards.
 */
#include "platform/modal_window.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include "platform/frame_events.h"
#include "platform/termination_signal.h"
#include "platform/video_start.h"

namespace KST::KstPlatform {

namespace {

// Restores the caller's contexts on scope exit, including the early return when GL context
// creation fails.
class SavedContexts {
  public:
    SavedContexts()
        : window_(SDL_GL_GetCurrentWindow()),
          context_(SDL_GL_GetCurrentContext()),
          imgui_(ImGui::GetCurrentContext()) {}
    ~SavedContexts() {
        ImGui::SetCurrentContext(imgui_);
        // A caller with no current GL context has nothing to make current again.
        if (window_ != nullptr && context_ != nullptr) {
            SDL_GL_MakeCurrent(window_, context_);
        }
    }

  private:
    SDL_Window* window_;
    SDL_GLContext context_;
    ImGuiContext* imgui_;
};

}  // namespace

ModalWindowEnd RunModalImGuiWindow(const char* title, int width, int height, const std::function<bool()>& drawFrame) {
    if (!StartVideoOnADisplay(false)) {
        return ModalWindowEnd::kNoDisplay;
    }
    SavedContexts saved;
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return ModalWindowEnd::kNoDisplay;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_RaiseWindow(window);
    ImGuiContext* imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    // This throwaway context neither reads nor writes an imgui.ini file.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 130");

    const uint32_t windowId = SDL_GetWindowID(window);
    ModalWindowEnd end = ModalWindowEnd::kClosed;
    FrameEvents events;
    for (bool running = true; running;) {
        SDL_Event event;
        while (events.Next(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            // Only the close of this window ends the loop. Events for other windows are still fed
            // to the ImGui backend.
            if (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
                event.window.event == SDL_WINDOWEVENT_CLOSE) {
                running = false;
            }
        }
        if (TerminationRequested()) {
            // The program is asked to end: the window closes as if cancelled,
            // and the caller's loop ends the program cleanly.
            running = false;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        // The callback runs after NewFrame so it can issue widgets. end becomes kDone only when it
        // returns true, so a close or a termination request leaves kClosed.
        if (drawFrame()) {
            end = ModalWindowEnd::kDone;
            running = false;
        }
        ImGui::Render();
        int drawableWidth = 0;
        int drawableHeight = 0;
        SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
        glViewport(0, 0, drawableWidth, drawableHeight);
        glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
        // The 10 ms sleep per frame caps the loop at roughly 100 frames a second.
        SDL_Delay(10);
    }
    // Teardown runs in reverse order of setup: the backends, then the ImGui context, then the GL
    // context and the window.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(imgui);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return end;
}

}  // namespace KST::KstPlatform
