#pragma once

// A folder of one test's own, for its files and sockets. ctest runs each test
// in a process of its own, several at once, and two suites may run side by side
// on one machine: under a fixed name one test would empty or fill another's
// folder. This folder's name is made by mkdtemp, so no other process holds it,
// and the folder goes, with everything in it, when the object does.
// CT_KEEP_TEST_FILES=1 keeps it (its path goes to standard error) for a look
// after the run.

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace KST::testing {

class TempFolder {
  public:
    // `label` begins the folder's name, so that a listing of the temporary
    // folder tells whose it is. Throws std::system_error when it cannot be made.
    explicit TempFolder(const std::string& label = "ct_test") {
        std::string pattern = (Base() / (label + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot make the test folder " + pattern);
        }
        path_ = pattern;
    }

    ~TempFolder() {
        if (std::getenv("CT_KEEP_TEST_FILES") != nullptr) {
            std::fprintf(stderr, "test files kept in %s\n", path_.c_str());
            return;
        }
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (error) {
            std::fprintf(stderr, "cannot remove the test folder %s: %s\n", path_.c_str(), error.message().c_str());
        }
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` inside the folder; nothing is made.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    // $TMPDIR, as the system's own programs take it, else /tmp.
    static std::filesystem::path Base() {
        const char* tmpdir = std::getenv("TMPDIR");
        return tmpdir != nullptr && tmpdir[0] != '\0' ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
    }

    std::string path_;
};

}  // namespace KST::testing
