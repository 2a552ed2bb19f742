#pragma once

#include <SDL.h>

#include <memory>

struct ImGuiContext;

namespace KST {

// The panel library's context and its platform back-end. With a window it runs
// on the SDL2 and OpenGL3 back-ends; without one (tests, benchmarks) it is fed
// the display size and time step directly.
class PanelLibrary {
  public:
    PanelLibrary();
    ~PanelLibrary();
    PanelLibrary(const PanelLibrary&) = delete;
    PanelLibrary& operator=(const PanelLibrary&) = delete;

    // Starts the SDL2 + OpenGL3 back-ends on the window and its current GL context.
    bool InitForWindow(SDL_Window* window, void* glContext);
    // Runs without back-ends at the given display size.
    void InitHeadless(int width, int height);
    void SetFontScale(float scale);
    void SetHeadlessDisplaySize(int width, int height);

    void NewFrame();
    bool ProcessEvent(const SDL_Event* event);
    void Shutdown();

  private:
    ImGuiContext* context_ = nullptr;
    bool windowBackends_ = false;
    bool started_ = false;
};

}  // namespace KST
