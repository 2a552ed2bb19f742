/*
 * Backs the built-in file chooser. A FileBrowser keeps the current folder, its sorted listing, the
 * chosen path and an error message, while the chooser object only tells its caller to draw the
 * browser. Paths are joined by hand with one slash, with the root handled specially, and every
 * folder or file test goes through stat.
 */
#include "platform/builtin_file_chooser.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace KST::KstPlatform {

namespace {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool HasXmlExtension(const std::string& name) {
    // Case-sensitive, and a name is needed before the extension: "a.xml" counts, but ".xml" and
    // "a.XML" do not.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

std::string Parent(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    // "/home/u" gives "/home"; "/home" and a name without any slash both give the root.
    return slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
}

std::string WorkingFolder() {
    char path[PATH_MAX];
    return getcwd(path, sizeof(path)) != nullptr ? std::string(path) : std::string("/");
}

}  // namespace

FileBrowser::FileBrowser(Purpose p, const std::string& start) : purpose_(p), folder_(start) {
    if (folder_.empty() || !IsFolder(folder_)) {
        folder_ = WorkingFolder();
    }
    List();
}

void FileBrowser::List() {
    entries_.clear();
    std::vector<Entry> folders;
    std::vector<Entry> files;
    if (DIR* dir = opendir(folder_.c_str())) {
        while (const dirent* item = readdir(dir)) {
            const std::string entry = item->d_name;
            // The first-character test also covers "." and "..", so every hidden entry is left
            // out.
            if (entry == "." || entry == ".." || entry[0] == '.') {
                continue;
            }
            // Joined so that the root gives "/etc" rather than "//etc".
            const std::string path = folder_ == "/" ? "/" + entry : folder_ + "/" + entry;
            if (IsFolder(path)) {
                // Sub-folders are listed for every purpose; only files are filtered by extension.
                folders.push_back({entry, true});
            } else if (purpose_ == Purpose::kExport || HasXmlExtension(entry)) {
                files.push_back({entry, false});
            }
        }
        closedir(dir);
    }
    // Plain string order, so upper-case names sort before lower-case ones.
    auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    if (folder_ != "/") {
        entries_.push_back({"..", true});
    }
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), files.begin(), files.end());
}

void FileBrowser::Enter(const std::string& entry) {
    const std::string next = entry == ".." ? Parent(folder_) : (folder_ == "/" ? "/" + entry : folder_ + "/" + entry);
    // A name that is not a folder, or no longer exists, leaves the folder and the listing as they
    // were.
    if (IsFolder(next)) {
        folder_ = next;
        List();
    }
}

FileBrowser::Outcome FileBrowser::Accept() {
    message_.clear();
    if (name.empty()) {
        message_ = "Type a file name or choose a file.";
        return Outcome::kRefused;
    }
    // A relative name such as "sub/a.xml" in "/home/u" becomes "/home/u/sub/a.xml".
    std::string path = name[0] == '/' ? name : (folder_ == "/" ? "/" : folder_ + "/") + name;
    if (IsFolder(path)) {
        folder_ = path;
        name.clear();
        List();
        // Typing a folder's name opens that folder and empties the field; nothing is chosen yet.
        return Outcome::kNone;
    }
    if (purpose_ == Purpose::kOpen) {
        if (!IsFile(path)) {
            message_ = path + " does not exist.";
            return Outcome::kRefused;
        }
        result_ = path;
        return Outcome::kChosen;
    }
    if (purpose_ == Purpose::kSave) {
        // "calib" becomes "calib.xml"; an export keeps the name as typed.
        path = AddDefaultXmlExtension(path);
    }
    if (!IsFolder(Parent(path))) {
        message_ = "The folder " + Parent(path) + " does not exist.";
        return Outcome::kRefused;
    }
    result_ = path;
    // The access test also catches entries that exist but are not regular files, so those are
    // asked about too.
    return IsFile(path) || access(path.c_str(), F_OK) == 0 ? Outcome::kAskReplace : Outcome::kChosen;
}

FileBrowser::Outcome FileBrowser::ConfirmReplace(bool replace) {
    if (replace) {
        return Outcome::kChosen;
    }
    // Clearing the result keeps a refused path out of Result(), and the user goes on choosing.
    result_.clear();
    return Outcome::kNone;
}

namespace {

// The browser is a page of the caller's own window (it makes a FileBrowser
// and draws it), so the chooser itself is never asked.
class BuiltinFileChooser : public FileChooser {
  public:
    std::string ChooseFileToOpen() override { return std::string(); }
    std::string ChooseFileToSave() override { return std::string(); }
    std::string ChooseExportFile(const std::string&) override { return std::string(); }
    bool DrawnByCaller() const override { return true; }
};

}  // namespace

std::unique_ptr<FileChooser> CreateBuiltinFileChooser() { return std::make_unique<BuiltinFileChooser>(); }

}  // namespace KST::KstPlatform
