#pragma once

#include <memory>
#include <string>
#include <vector>

namespace KST::KstPlatform {

// Asks the user for a profile file. An empty path means the user cancelled.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // An existing XML file to read.
    virtual std::string ChooseFileToOpen() = 0;
    // A file to write; the chooser asks before overwriting, and a name typed
    // without extension gets ".xml".
    virtual std::string ChooseFileToSave() = 0;
    // A file to export to, any kind, starting from `suggestedName`; the chooser
    // asks before overwriting and adds no extension.
    virtual std::string ChooseExportFile(const std::string& suggestedName) = 0;
    // The chooser is drawn by its caller in the caller's own window (the
    // built-in browser, FileBrowser): the calls above are then not used.
    virtual bool DrawnByCaller() const { return false; }
    // Why the last call gave no file although the user did not cancel (the
    // chooser program failed); empty otherwise. Cleared by taking it.
    virtual std::string TakeFailure() { return std::string(); }
};

// The desktop's file chooser, run as a separate program (zenity, else kdialog)
// with an argument vector; when neither is installed, the built-in browser,
// drawn by the caller. A chooser program that fails (as opposed to being
// cancelled) is reported through TakeFailure: the calls may run on a worker
// thread, where no dialog can be shown.
std::unique_ptr<FileChooser> CreateDesktopFileChooser();

// Runs `argv` (argv[0] looked up on PATH, no shell) and collects its standard
// output. False when it cannot be started or does not exit with 0.
bool RunAndCapture(const std::vector<std::string>& argv, std::string* out_text);

// The same, giving the exit status: kChooserNotStarted when the program could
// not be started, 128 + the signal number when a signal ended it.
inline constexpr int kChooserNotStarted = -1;
int RunAndCaptureStatus(const std::vector<std::string>& argv, std::string* out_text);

// Adds ".xml" to a path whose last component has no extension.
std::string AddDefaultXmlExtension(const std::string& path);

}  // namespace KST::KstPlatform
