#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/builtin_file_chooser.h"
#include "platform/file_dialog.h"

namespace KST {

// One question for a file (a profile to open or save, or a file to export to), asked beside the tool's passes so that the
// window keeps drawing while the user chooses: a chooser program runs as a
// child process that a worker thread waits for; the built-in browser is a
// page of the panel (Browser()), answered by that page.
class FileQuestion {
  public:
    enum class Purpose { kOpen, kSave, kExport };
    // The chosen path; empty when the user cancelled (nothing is to change).
    using WhenAnswered = std::function<void(const std::string& path)>;

    explicit FileQuestion(KstPlatform::FileChooser& chooser) : chooser_(chooser) {}
    FileQuestion(const FileQuestion&) = delete;
    FileQuestion& operator=(const FileQuestion&) = delete;
    // A chooser program still open keeps the worker until the user closes it.
    ~FileQuestion() { Wait(); }

    // Asks; false (and nothing asked) while another question runs. An export
    // starts from `suggestedName` (a chooser program offers it; the built-in
    // browser puts it in its name field).
    bool Ask(Purpose purpose, WhenAnswered whenAnswered, const std::string& suggestedName = std::string());
    Purpose Asking() const { return purpose_; }
    bool Running() const { return running_; }
    // On the tool's thread, once per pass: hands a finished answer to the
    // asker. True when one was handed over.
    bool Deliver();
    // The built-in browser while it asks; null otherwise.
    KstPlatform::FileBrowser* Browser() { return browser_.get(); }
    // The browser page's answer: the browser's result, or cancelled.
    void AnswerFromBrowser(bool cancelled);
    // The browser page asks whether to replace the file it was given.
    bool browserAsksReplace = false;
    // Why the last question failed (the chooser program did); cleared by taking it.
    std::string TakeFailure() { return std::move(failure_); }
    // Blocks until a chooser program has answered (headless runs).
    void Wait() const;

  private:
    KstPlatform::FileChooser& chooser_;
    bool running_ = false;
    Purpose purpose_ = Purpose::kOpen;
    WhenAnswered whenAnswered_;
    std::future<std::string> answer_;
    std::unique_ptr<KstPlatform::FileBrowser> browser_;
    bool browserAnswered_ = false;
    std::string browserPath_;
    std::string failure_;
};

}  // namespace KST
