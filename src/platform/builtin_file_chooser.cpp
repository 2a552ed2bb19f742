#include "platform/builtin_file_chooser.h"

#include <dirent.h>
#include <imgui.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/message_dialog.h"
#include "platform/modal_window.h"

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
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

std::string Parent(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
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
            if (entry == "." || entry == ".." || entry[0] == '.') {
                continue;
            }
            const std::string path = folder_ == "/" ? "/" + entry : folder_ + "/" + entry;
            if (IsFolder(path)) {
                folders.push_back({entry, true});
            } else if (purpose_ == Purpose::kExport || HasXmlExtension(entry)) {
                files.push_back({entry, false});
            }
        }
        closedir(dir);
    }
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
    std::string path = name[0] == '/' ? name : (folder_ == "/" ? "/" : folder_ + "/") + name;
    if (IsFolder(path)) {
        folder_ = path;
        name.clear();
        List();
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
        path = AddDefaultXmlExtension(path);
    }
    if (!IsFolder(Parent(path))) {
        message_ = "The folder " + Parent(path) + " does not exist.";
        return Outcome::kRefused;
    }
    result_ = path;
    return IsFile(path) || access(path.c_str(), F_OK) == 0 ? Outcome::kAskReplace : Outcome::kChosen;
}

FileBrowser::Outcome FileBrowser::ConfirmReplace(bool replace) {
    if (replace) {
        return Outcome::kChosen;
    }
    result_.clear();
    return Outcome::kNone;
}

namespace {

// Draws the browser; true once the user has chosen or cancelled.
bool DrawBrowser(FileBrowser& browser, bool* io_asking, bool* out_cancelled, bool firstFrame) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##chooser", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(browser.Folder().c_str());
    const float footer = ImGui::GetFrameHeightWithSpacing() * 3.0f + 8.0f;
    ImGui::BeginChild("##entries", ImVec2(-1.0f, io.DisplaySize.y - footer - ImGui::GetCursorPosY()), true);
    std::string enter;
    for (const FileBrowser::Entry& entry : browser.Entries()) {
        const std::string label = entry.folder ? "[" + entry.name + "]" : entry.name;
        if (ImGui::Selectable(label.c_str(), !entry.folder && entry.name == browser.name,
                              ImGuiSelectableFlags_AllowDoubleClick)) {
            if (entry.folder) {
                enter = entry.name;
            } else {
                browser.name = entry.name;
            }
        }
    }
    ImGui::EndChild();
    if (!enter.empty()) {
        browser.Enter(enter);
    }

    bool done = false;
    if (*io_asking) {
        ImGui::TextWrapped("%s already exists. Do you want to replace it?", browser.Result().c_str());
        if (ImGui::Button("Replace")) {
            done = browser.ConfirmReplace(true) == FileBrowser::Outcome::kChosen;
            *io_asking = false;
        }
        ImGui::SameLine();
        if (ImGui::Button("Do not replace") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            browser.ConfirmReplace(false);
            *io_asking = false;
        }
    } else {
        char buffer[PATH_MAX];
        const size_t length = std::min(browser.name.size(), sizeof(buffer) - 1);
        std::copy(browser.name.begin(), browser.name.begin() + static_cast<std::ptrdiff_t>(length), buffer);
        buffer[length] = '\0';
        if (firstFrame) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::SetNextItemWidth(-1.0f);
        const bool entered = ImGui::InputText("##name", buffer, sizeof(buffer), ImGuiInputTextFlags_EnterReturnsTrue);
        browser.name = buffer;
        ImGui::TextUnformatted(browser.Message().c_str());
        const char* accept = browser.GetPurpose() == FileBrowser::Purpose::kOpen ? "Open" : "Save";
        if (ImGui::Button(accept) || entered) {
            const FileBrowser::Outcome outcome = browser.Accept();
            done = outcome == FileBrowser::Outcome::kChosen;
            *io_asking = outcome == FileBrowser::Outcome::kAskReplace;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) {
            *out_cancelled = true;
            done = true;
        }
    }
    ImGui::End();
    return done;
}

std::string RunBrowser(FileBrowser::Purpose purpose, const char* title) {
    FileBrowser browser(purpose, std::string());
    bool asking = false;
    bool cancelled = false;
    bool firstFrame = true;
    const ModalWindowEnd end = RunModalImGuiWindow(title, 640, 480, [&]() {
        const bool done = DrawBrowser(browser, &asking, &cancelled, firstFrame);
        firstFrame = false;
        return done;
    });
    if (end == ModalWindowEnd::kNoDisplay) {
        ShowMessageDialog("Camera file", "The file chooser could not open a window. No file was chosen.");
        return std::string();
    }
    return end == ModalWindowEnd::kDone && !cancelled ? browser.Result() : std::string();
}

class BuiltinFileChooser : public FileChooser {
  public:
    std::string ChooseFileToOpen() override { return RunBrowser(FileBrowser::Purpose::kOpen, "Open camera file"); }
    std::string ChooseFileToSave() override { return RunBrowser(FileBrowser::Purpose::kSave, "Save camera file"); }
    std::string ChooseExportFile(const std::string&) override {
        return RunBrowser(FileBrowser::Purpose::kExport, "Export calibration");
    }
    bool DrawnByCaller() const override { return true; }
};

}  // namespace

std::unique_ptr<FileChooser> CreateBuiltinFileChooser() { return std::make_unique<BuiltinFileChooser>(); }

}  // namespace KST::KstPlatform
