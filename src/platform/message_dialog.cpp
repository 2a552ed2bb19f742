#include "platform/message_dialog.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/termination_signal.h"
#include "platform/video_start.h"

namespace KST::KstPlatform {

namespace {

MessageDialogHook& Hook() {
    static MessageDialogHook hook;
    return hook;
}

// A dialog unit is about two pixels at the default font size.
constexpr int kPixelsPerDialogUnit = 2;

[[noreturn]] void QuitProcess() {
    std::fflush(nullptr);
    _exit(0);
}

// Remembers and restores the caller's GL and panel-library state around the
// dialog's own window, so that the dialog can be shown in the middle of a frame.
class SavedContexts {
  public:
    SavedContexts()
        : window(SDL_GL_GetCurrentWindow()), context(SDL_GL_GetCurrentContext()), imgui(ImGui::GetCurrentContext()) {}
    ~SavedContexts() {
        ImGui::SetCurrentContext(imgui);
        if (window != nullptr && context != nullptr) {
            SDL_GL_MakeCurrent(window, context);
        }
    }

  private:
    SDL_Window* window;
    SDL_GLContext context;
    ImGuiContext* imgui;
};

// Draws the dialog's content; returns true when the user answered.
bool DrawDialog(std::vector<char>& textBuffer, MessageDialogResult* out_result) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##message", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    const float buttonRow = ImGui::GetFrameHeightWithSpacing() + 4.0f;
    // Read-only, wrapped and scrolling; the default font is fixed-width.
    ImGui::BeginChild("##text", ImVec2(-1.0f, io.DisplaySize.y - buttonRow - 12.0f), true);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(textBuffer.data(), textBuffer.data() + textBuffer.size() - 1);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    bool answered = false;
    ImGui::SetCursorPosX(io.DisplaySize.x - 150.0f);
    if (ImGui::Button("QUIT", ImVec2(60, 0))) {
        *out_result = MessageDialogResult::kQuit;
        answered = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("OK", ImVec2(60, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) {
        *out_result = MessageDialogResult::kOk;
        answered = true;
    }
    ImGui::End();
    return answered;
}

MessageDialogResult RunSdlDialog(const std::string& caption, const std::string& text) {
    if (!StartVideoOnADisplay(false)) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return MessageDialogResult::kOk;
    }
    const MessageDialogSize units = MessageDialogSizeForText(text);
    SavedContexts saved;
    SDL_Window* window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          units.width * kPixelsPerDialogUnit, units.height * kPixelsPerDialogUnit,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return MessageDialogResult::kOk;
    }
    SDL_GL_MakeCurrent(window, context);
    ImGuiContext* imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 130");

    std::vector<char> textBuffer(text.begin(), text.end());
    textBuffer.push_back('\0');
    MessageDialogResult result = MessageDialogResult::kOk;
    const uint32_t windowId = SDL_GetWindowID(window);
    bool done = false;
    while (!done) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
                event.window.event == SDL_WINDOWEVENT_CLOSE) {
                done = true;
            }
        }
        if (TerminationRequested()) {
            // The program is asked to end: the dialog closes as if answered,
            // and the caller's loop ends the program cleanly.
            done = true;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        done = DrawDialog(textBuffer, &result) || done;
        ImGui::Render();
        int width = 0;
        int height = 0;
        SDL_GL_GetDrawableSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
        SDL_Delay(10);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(imgui);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return result;
}

}  // namespace

MessageDialogSize MessageDialogSizeForText(const std::string& text) {
    const size_t length = text.size();
    const size_t lineBreaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    MessageDialogSize size{};
    size.width = length <= 400 ? 200 : (length <= 1000 ? 300 : 600);
    size.height = lineBreaks <= 10 ? 100 : (lineBreaks <= 25 ? 200 : (lineBreaks <= 100 ? 300 : 400));
    return size;
}

void SetMessageDialogHook(MessageDialogHook hook) { Hook() = std::move(hook); }

void ShowMessageDialog(const std::string& caption, const std::string& text) {
    const MessageDialogResult result = Hook() ? Hook()(caption, text) : RunSdlDialog(caption, text);
    if (result == MessageDialogResult::kQuit) {
        QuitProcess();
    }
}

}  // namespace KST::KstPlatform
