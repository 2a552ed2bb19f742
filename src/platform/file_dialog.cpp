#include "platform/file_dialog.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace KST::KstPlatform {

namespace {

bool ProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::string dirs(path);
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

std::string FirstLine(const std::string& text) {
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

class ZenityFileChooser : public FileChooser {
public:
    std::string ChooseFileToOpen() override {
        return Run({"zenity", "--file-selection", "--title=Open camera file", "--file-filter=XML Files | *.xml"});
    }
    std::string ChooseFileToSave() override {
        const std::string path = Run({"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                      "--title=Save camera file", "--file-filter=XML Files | *.xml"});
        return path.empty() ? path : AddDefaultXmlExtension(path);
    }

private:
    static std::string Run(const std::vector<std::string>& argv) {
        std::string out;
        return RunAndCapture(argv, &out) ? FirstLine(out) : std::string();
    }
};

class KdialogFileChooser : public FileChooser {
public:
    std::string ChooseFileToOpen() override { return Run({"kdialog", "--getopenfilename", ".", "*.xml|XML Files"}); }
    std::string ChooseFileToSave() override {
        const std::string path = Run({"kdialog", "--getsavefilename", ".", "*.xml|XML Files"});
        return path.empty() ? path : AddDefaultXmlExtension(path);
    }

private:
    static std::string Run(const std::vector<std::string>& argv) {
        std::string out;
        return RunAndCapture(argv, &out) ? FirstLine(out) : std::string();
    }
};

class NoFileChooser : public FileChooser {
public:
    std::string ChooseFileToOpen() override { return std::string(); }
    std::string ChooseFileToSave() override { return std::string(); }
};

}  // namespace

std::string AddDefaultXmlExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.find('.') != std::string::npos) {
        return path;
    }
    return path + ".xml";
}

bool RunAndCapture(const std::vector<std::string>& argv, std::string* out_text) {
    out_text->clear();
    if (argv.empty()) {
        return false;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
        if (n > 0) {
            out_text->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<FileChooser> CreateDesktopFileChooser() {
    if (ProgramOnPath("zenity")) {
        return std::make_unique<ZenityFileChooser>();
    }
    if (ProgramOnPath("kdialog")) {
        return std::make_unique<KdialogFileChooser>();
    }
    return std::make_unique<NoFileChooser>();
}

}  // namespace KST::KstPlatform
