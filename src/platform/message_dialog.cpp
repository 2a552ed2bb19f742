/*
 * Shows a blocking message box with QUIT and OK buttons, either through a test hook or in a
 * separate window run by RunModalImGuiWindow. The window's pixel size is the dialog-unit size from
 * MessageDialogSizeForText, doubled. Without a display the message goes to standard error and
 * counts as OK. Whichever path answers, a kQuit answer flushes stdio and ends the process through
 * _exit.
 */
#include "platform/message_dialog.h"

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/modal_window.h"

namespace KST::KstPlatform {

namespace {

// A function-local static, so the hook exists before its first use whatever the order of static
// initialisation.
MessageDialogHook& Hook() {
    static MessageDialogHook hook;
    return hook;
}

// A dialog unit is about two pixels at the default font size.
constexpr int kPixelsPerDialogUnit = 2;

// _exit skips atexit handlers and static destructors, so the C streams are flushed by hand first
// to keep buffered output.
[[noreturn]] void QuitProcess() {
    std::fflush(nullptr);
    _exit(0);
}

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
    // The buffer ends in the added '\0', and the end pointer leaves it out so it is not drawn.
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
    // Enter also answers OK. If QUIT and OK both register in one frame, OK is written last and
    // wins.
    if (ImGui::Button("OK", ImVec2(60, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) {
        *out_result = MessageDialogResult::kOk;
        answered = true;
    }
    ImGui::End();
    return answered;
}

MessageDialogResult RunSdlDialog(const std::string& caption, const std::string& text) {
    const MessageDialogSize units = MessageDialogSizeForText(text);
    std::vector<char> textBuffer(text.begin(), text.end());
    textBuffer.push_back('\0');
    // Closing the window or a request to end the program answers OK.
    MessageDialogResult result = MessageDialogResult::kOk;
    const ModalWindowEnd end =
        RunModalImGuiWindow(caption.c_str(), units.width * kPixelsPerDialogUnit, units.height * kPixelsPerDialogUnit,
                            [&textBuffer, &result] { return DrawDialog(textBuffer, &result); });
    if (end == ModalWindowEnd::kNoDisplay) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    return result;
}

}  // namespace

MessageDialogSize MessageDialogSizeForText(const std::string& text) {
    const size_t length = text.size();
    const size_t lineBreaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    MessageDialogSize size{};
    // Example: 500 characters with 11 line breaks give 300 by 200 units, which is 600 by 400
    // pixels.
    size.width = length <= 400 ? 200 : (length <= 1000 ? 300 : 600);
    size.height = lineBreaks <= 10 ? 100 : (lineBreaks <= 25 ? 200 : (lineBreaks <= 100 ? 300 : 400));
    return size;
}

void SetMessageDialogHook(MessageDialogHook hook) { Hook() = std::move(hook); }

void ShowMessageDialog(const std::string& caption, const std::string& text) {
    // A set hook replaces the window entirely. Either way, a kQuit answer ends the process here
    // and ShowMessageDialog does not return.
    const MessageDialogResult result = Hook() ? Hook()(caption, text) : RunSdlDialog(caption, text);
    if (result == MessageDialogResult::kQuit) {
        QuitProcess();
    }
}

}  // namespace KST::KstPlatform
