/*
 * Asks the user for files through an external chooser program (zenity, else kdialog, else the
 * built-in browser), and runs such programs with their standard output captured.
 * ProgramFileChooser turns exit statuses into answers: 0 gives the first output line as the path,
 * 1 is a cancel, and anything else is a failure message kept until TakeFailure takes it. When
 * saving, it adds ".xml" where needed and asks about replacing an existing file itself, returning
 * to the chooser on "no". The subclasses only supply each program's argument lists.
 */
#include "platform/file_dialog.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/builtin_file_chooser.h"

// The process environment, passed unchanged to every spawned chooser.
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
    // Each colon ends a folder: "/usr/bin::/bin" yields "/usr/bin", an empty entry that is
    // skipped, and "/bin". The <= lets the empty last entry after a trailing colon be checked and
    // skipped as well.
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
    // Choosers print the path followed by a newline; only the text before it is kept, so
    // "/home/u/a.xml\n" gives "/home/u/a.xml".
    return end == std::string::npos ? text : text.substr(0, end);
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// What the user is told when the chooser program itself failed; a cancel is no failure.
std::string ChooserFailure(const std::string& program, int status) {
    // Exit status 2, for instance, reads "failed with exit status 2".
    return status == kChooserNotStarted ? "The file chooser (" + program + ") could not be started. No file was chosen."
                                        : "The file chooser (" + program + ") failed with exit status " +
                                              std::to_string(status) + ". No file was chosen.";
}

// A chooser program: how to ask for a file to open, a file to save (with a
// suggested path), and whether to replace a file. Exit status 0 is an answer,
// 1 a cancel or "no"; anything else is a failure the user is told about.
class ProgramFileChooser : public FileChooser {
  public:
    std::string ChooseFileToOpen() override { return Choose(OpenArguments()); }

    // The chooser's own overwrite question would be about the name as typed,
    // before ".xml" is added: the question is asked here, about the file that
    // will really be written, and "no" goes back to the chooser.
    std::string ChooseFileToSave() override { return ChooseTarget(false, std::string()); }
    std::string ChooseExportFile(const std::string& suggestedName) override {
        return ChooseTarget(true, suggestedName);
    }

    // Returns the last failure once and empties it, so each failure is reported only once.
    std::string TakeFailure() override { return std::exchange(failure_, std::string()); }

  protected:
    virtual std::string Program() const = 0;
    virtual std::vector<std::string> OpenArguments() const = 0;
    virtual std::vector<std::string> SaveArguments(const std::string& suggestion) const = 0;
    virtual std::vector<std::string> ExportArguments(const std::string& suggestion) const = 0;
    virtual std::vector<std::string> ReplaceQuestion(const std::string& path) const = 0;

  private:
    // A profile gets ".xml" when typed without an extension; an export keeps the name as typed.
    std::string ChooseTarget(bool exporting, std::string suggestion) {
        for (;;) {
            // On a later pass the suggestion is the path just refused, so the chooser reopens on
            // it.
            const std::string typed = Choose(exporting ? ExportArguments(suggestion) : SaveArguments(suggestion));
            if (typed.empty()) {
                return typed;
            }
            // Example: "/home/u/calib" becomes "/home/u/calib.xml", and the existence check is
            // made on that file.
            const std::string path = exporting ? typed : AddDefaultXmlExtension(typed);
            if (!FileExists(path)) {
                return path;
            }
            std::string ignored;
            const int status = RunAndCaptureStatus(ReplaceQuestion(path), &ignored);
            // Status 0 replaces the file, 1 ("no") loops back to the chooser, and any other status
            // ends the choice with a failure message.
            if (status == 0) {
                return path;
            }
            if (status != 1) {
                failure_ = ChooserFailure(Program(), status);
                return std::string();
            }
            suggestion = path;
        }
    }

    std::string Choose(const std::vector<std::string>& argv) {
        std::string out;
        const int status = RunAndCaptureStatus(argv, &out);
        if (status == 0) {
            // Status 0 with no output also gives an empty result, which ChooseTarget passes on
            // just as it does a cancel.
            return FirstLine(out);
        }
        // Status 1 is a cancel and leaves any earlier failure message untouched.
        if (status != 1) {
            failure_ = ChooserFailure(Program(), status);
        }
        return std::string();
    }

    std::string failure_;
};

class ZenityFileChooser : public ProgramFileChooser {
  protected:
    std::string Program() const override { return "zenity"; }
    std::vector<std::string> OpenArguments() const override {
        return {"zenity", "--file-selection", "--title=Open camera file", "--file-filter=XML Files | *.xml"};
    }
    std::vector<std::string> SaveArguments(const std::string& suggestion) const override {
        std::vector<std::string> argv{"zenity", "--file-selection", "--save", "--title=Save camera file",
                                      "--file-filter=XML Files | *.xml"};
        if (!suggestion.empty()) {
            argv.push_back("--filename=" + suggestion);
        }
        return argv;
    }
    std::vector<std::string> ExportArguments(const std::string& suggestion) const override {
        std::vector<std::string> argv{"zenity", "--file-selection", "--save", "--title=Export calibration"};
        if (!suggestion.empty()) {
            argv.push_back("--filename=" + suggestion);
        }
        return argv;
    }
    std::vector<std::string> ReplaceQuestion(const std::string& path) const override {
        // No markup: a path is shown as it is, whatever characters it holds.
        return {"zenity", "--question", "--no-markup", "--title=Replace camera file",
                "--text=" + path + " already exists. Do you want to replace it?"};
    }
};

class KdialogFileChooser : public ProgramFileChooser {
  protected:
    std::string Program() const override { return "kdialog"; }
    std::vector<std::string> OpenArguments() const override {
        return {"kdialog", "--getopenfilename", ".", "*.xml|XML Files"};
    }
    std::vector<std::string> SaveArguments(const std::string& suggestion) const override {
        // "." starts kdialog in the working folder when there is nothing to suggest.
        return {"kdialog", "--getsavefilename", suggestion.empty() ? "." : suggestion, "*.xml|XML Files"};
    }
    std::vector<std::string> ExportArguments(const std::string& suggestion) const override {
        return {"kdialog", "--title", "Export calibration", "--getsavefilename", suggestion.empty() ? "." : suggestion};
    }
    std::vector<std::string> ReplaceQuestion(const std::string& path) const override {
        return {"kdialog", "--title", "Replace camera file", "--warningyesno",
                path + " already exists. Do you want to replace it?"};
    }
};

}  // namespace

std::string AddDefaultXmlExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last path component is checked: "/a.b/c" gives "/a.b/c.xml", while "archive.tar",
    // ".profile" and a path ending in "/" stay as they are.
    if (name.empty() || name.find('.') != std::string::npos) {
        return path;
    }
    return path + ".xml";
}

bool RunAndCapture(const std::vector<std::string>& argv, std::string* out_text) {
    // True only for exit status 0, so a cancel and a failure both read as false.
    return RunAndCaptureStatus(argv, out_text) == 0;
}

int RunAndCaptureStatus(const std::vector<std::string>& argv, std::string* out_text) {
    // Cleared first, so every early return leaves the text empty.
    out_text->clear();
    if (argv.empty()) {
        return kChooserNotStarted;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return kChooserNotStarted;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end and both original pipe
    // descriptors are closed; standard error stays the program's own.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The pointers point into argv, which outlives the spawn.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0], so the bare program name is enough.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end at once; otherwise read would never see end of file after
    // the child exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return kChooserNotStarted;
    }
    char buffer[4096];
    // All output is read before waiting, so a child that writes more than the pipe holds is never
    // left blocked while the parent waits for it. Interrupted reads are retried, and any other
    // error ends reading.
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
    // A program the shell's search could not run exits with 127 from the child.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        // A program killed by a signal gives 128 plus the signal number, so SIGKILL (9) gives 137;
        // exit status 127 counts as not started.
        return WIFEXITED(status) ? kChooserNotStarted : 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

std::unique_ptr<FileChooser> CreateDesktopFileChooser() {
    // zenity is preferred when both programs are installed; the built-in browser is the last
    // resort.
    if (ProgramOnPath("zenity")) {
        return std::make_unique<ZenityFileChooser>();
    }
    if (ProgramOnPath("kdialog")) {
        return std::make_unique<KdialogFileChooser>();
    }
    return CreateBuiltinFileChooser();
}

}  // namespace KST::KstPlatform
