#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_dialog.h"

namespace KST::KstPlatform {

// The chooser used when the desktop has no chooser program: its caller draws
// a FileBrowser in its own window (DrawnByCaller), listing a folder's
// sub-folders and XML files, with a name field that takes a name or a whole
// path.
std::unique_ptr<FileChooser> CreateBuiltinFileChooser();

// What the built-in chooser knows and does, apart from drawing it.
class FileBrowser {
  public:
    // An export is saved like a profile, but lists every file and keeps the
    // name as typed (no ".xml" added).
    enum class Purpose { kOpen, kSave, kExport };
    enum class Outcome {
        kNone,        // nothing chosen yet
        kChosen,      // Result() is the file
        kAskReplace,  // a file to save exists: ask, then ConfirmReplace
        kRefused,     // Message() says why; the user chooses again
    };
    struct Entry {
        std::string name;
        bool folder;
    };

    FileBrowser(Purpose purpose, const std::string& folder);

    Purpose GetPurpose() const { return purpose_; }
    const std::string& Folder() const { return folder_; }
    // "..", then the sub-folders, then the XML files (every file for an
    // export), each sorted by name.
    const std::vector<Entry>& Entries() const { return entries_; }
    // Goes into a listed sub-folder, or up for "..".
    void Enter(const std::string& name);
    // The name field: a name in the folder, or a path (absolute or relative to it).
    std::string name;
    // Takes the name field as the user's answer.
    Outcome Accept();
    Outcome ConfirmReplace(bool replace);
    const std::string& Result() const { return result_; }
    const std::string& Message() const { return message_; }

  private:
    void List();

    Purpose purpose_;
    std::string folder_;
    std::vector<Entry> entries_;
    std::string result_;
    std::string message_;
};

}  // namespace KST::KstPlatform
