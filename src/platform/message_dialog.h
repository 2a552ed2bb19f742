#pragma once

#include <functional>
#include <string>

namespace KST::KstPlatform {

enum class MessageDialogResult { kOk, kQuit };

// Size of the dialog in dialog units, chosen by the length and line count of the text.
struct MessageDialogSize {
    int width;
    int height;
};
MessageDialogSize MessageDialogSizeForText(const std::string& text);

// Shows a modal dialog with a scrolling, read-only, fixed-width text and the
// buttons "OK" and "QUIT". "OK" and closing the dialog return; "QUIT" ends the
// process at once with exit code 0. Without a display the text goes to standard
// error. Blocks until the user answers.
void ShowMessageDialog(const std::string& caption, const std::string& text);

// Replaces the dialog (tests). The hook's answer decides what happens: kQuit ends
// the process as the button does. An empty hook restores the real dialog.
using MessageDialogHook = std::function<MessageDialogResult(const std::string& caption, const std::string& text)>;
void SetMessageDialogHook(MessageDialogHook hook);

}  // namespace KST::KstPlatform
