#include "tool/file_question.h"

#include <chrono>
#include <utility>

namespace KST {

bool FileQuestion::Ask(Purpose purpose, WhenAnswered whenAnswered) {
    if (running_) {
        return false;
    }
    running_ = true;
    whenAnswered_ = std::move(whenAnswered);
    failure_.clear();
    browserAsksReplace = false;
    if (chooser_.DrawnByCaller()) {
        browser_ = std::make_unique<KstPlatform::FileBrowser>(purpose == Purpose::kSave
                                                                  ? KstPlatform::FileBrowser::Purpose::kSave
                                                                  : KstPlatform::FileBrowser::Purpose::kOpen,
                                                              std::string());
        browserAnswered_ = false;
        return true;
    }
    KstPlatform::FileChooser* chooser = &chooser_;
    answer_ = std::async(std::launch::async, [chooser, purpose] {
        return purpose == Purpose::kSave ? chooser->ChooseFileToSave() : chooser->ChooseFileToOpen();
    });
    return true;
}

void FileQuestion::AnswerFromBrowser(bool cancelled) {
    if (browser_ == nullptr) {
        return;
    }
    browserAnswered_ = true;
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
        browser_.reset();
    } else {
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
    if (answer_.valid()) {
        answer_.wait();
    }
}

}  // namespace KST
