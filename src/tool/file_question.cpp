/*
 * Runs one file question at a time, in one of two ways: when the chooser is drawn by the caller,
 * Ask makes a built-in browser that the panel page answers through AnswerFromBrowser; otherwise a
 * worker thread runs the chooser and its path comes back through a future. Deliver, called each
 * pass, polls whichever of the two is active, clears the running flag and then calls the stored
 * handler with the path. Ask refuses while running_ is set, so each question must be delivered
 * before the next can start.
 */
#include "tool/file_question.h"

#include <chrono>
#include <utility>

namespace KST {

namespace {

// Maps the question's purpose onto the browser's; kOpen breaks out of the switch and falls through
// to the open purpose.
KstPlatform::FileBrowser::Purpose BrowserPurpose(FileQuestion::Purpose purpose) {
    switch (purpose) {
        case FileQuestion::Purpose::kSave:
            return KstPlatform::FileBrowser::Purpose::kSave;
        case FileQuestion::Purpose::kExport:
            return KstPlatform::FileBrowser::Purpose::kExport;
        case FileQuestion::Purpose::kOpen:
            break;
    }
    return KstPlatform::FileBrowser::Purpose::kOpen;
}

std::string ChooseWith(KstPlatform::FileChooser& chooser, FileQuestion::Purpose purpose,
                       const std::string& suggestedName) {
    switch (purpose) {
        case FileQuestion::Purpose::kSave:
            return chooser.ChooseFileToSave();
        case FileQuestion::Purpose::kExport:
            return chooser.ChooseExportFile(suggestedName);
        case FileQuestion::Purpose::kOpen:
            break;
    }
    return chooser.ChooseFileToOpen();
}

}  // namespace

bool FileQuestion::Ask(Purpose purpose, WhenAnswered whenAnswered, const std::string& suggestedName) {
    if (running_) {
        return false;
    }
    running_ = true;
    purpose_ = purpose;
    whenAnswered_ = std::move(whenAnswered);
    failure_.clear();
    browserAsksReplace = false;
    // When the caller draws the chooser, no thread is started; the suggested name reaches the
    // browser's name field only for an export.
    if (chooser_.DrawnByCaller()) {
        browser_ = std::make_unique<KstPlatform::FileBrowser>(BrowserPurpose(purpose), std::string());
        if (purpose == Purpose::kExport) {
            browser_->name = suggestedName;
        }
        browserAnswered_ = false;
        return true;
    }
    KstPlatform::FileChooser* chooser = &chooser_;
    // The lambda captures copies of the purpose and the name, so the caller's string may be gone
    // before the worker runs.
    answer_ = std::async(std::launch::async, [chooser, purpose, suggestedName] {
        return ChooseWith(*chooser, purpose, suggestedName);
    });
    return true;
}

void FileQuestion::AnswerFromBrowser(bool cancelled) {
    if (browser_ == nullptr) {
        return;
    }
    browserAnswered_ = true;
    // A cancel is recorded as an empty path, which the handler reads as nothing to change.
    browserPath_ = cancelled ? std::string() : browser_->Result();
}

bool FileQuestion::Deliver() {
    if (!running_) {
        return false;
    }
    std::string path;
    if (browser_ != nullptr) {
        if (!browserAnswered_) {
            return false;
        }
        path = std::move(browserPath_);
        // Dropping the browser here makes Browser() return null, so the page stops showing.
        browser_.reset();
    } else {
        // A zero wait polls the future without blocking the tool's thread.
        if (answer_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return false;
        }
        path = answer_.get();
        failure_ = chooser_.TakeFailure();
    }
    running_ = false;
    // The asker may ask again from its handler.
    WhenAnswered whenAnswered = std::move(whenAnswered_);
    if (whenAnswered) {
        whenAnswered(path);
    }
    return true;
}

void FileQuestion::Wait() const {
    // Only a worker's future can be valid; with the browser, before any question, or after get()
    // has taken the answer, Wait returns at once.
    if (answer_.valid()) {
        answer_.wait();
    }
}

}  // namespace KST
