// Saving a profile never loses the one already on the disk, and a failed write
// is reported as a failure.
#include "profile/atomic_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/message_dialog.h"
#include "temp_folder.h"
#include "profile/camera_profile.h"
#include "tool_fakes.h"

namespace KST {
namespace {

// A test's own folder that can also list what it holds.
class Folder : public testing::TempFolder {
  public:
    Folder() : TempFolder("ct_atomic") {}
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        DIR* dir = opendir(Path().c_str());
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
        return names;
    }
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

CameraProfile SmallProfile() {
    CameraProfile profile;
    profile.cameraName = "046d&pid_085c&mi_00";
    profile.camera.imageWidth = 1280;
    profile.camera.imageHeight = 720;
    profile.camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 900, 0, 640, 0, 900, 360, 0, 0, 1);
    profile.camera.distCoeffs = cv::Mat::zeros(8, 1, CV_64F);
    return profile;
}

TEST(AtomicSave, AnInterruptedSaveLeavesTheOldFileWhole) {
    Folder folder;
    const std::string path = folder.File("good.xml");
    const std::string old = "<?xml version=\"1.0\"?>\n<opencv_storage><camera_id>7</camera_id></opencv_storage>\n";
    WriteBytes(path, old);
    std::string seenAtTheLastMoment;
    std::string error;
    // The new bytes are complete and synced in the temporary file; the save is
    // cut off (a kill, a failure) just before the rename.
    EXPECT_FALSE(ReplaceFileAtomically(path, std::string(4096, 'x'), &error, [&] {
        seenAtTheLastMoment = ReadBytes(path);
        return false;
    }));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(seenAtTheLastMoment, old) << "the target is never truncated in place";
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"good.xml"}) << "the temporary file is removed";
}

// A save killed before its rename leaves its temporary file; the next save of
// that file removes it, and leaves every other file alone.
TEST(AtomicSave, TheNextSaveRemovesTheTemporariesOfAKilledOne) {
    Folder folder;
    const std::string path = folder.File("profile.xml");
    WriteBytes(path, "old");
    const pid_t child = fork();
    if (child == 0) {
        std::string error;
        ReplaceFileAtomically(path, "killed", &error, [] {
            _exit(0);  // killed just before the rename
            return true;
        });
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(folder.Entries().size(), 2u) << "the killed save left its temporary";
    // Files that only look alike stay.
    const std::vector<std::string> others = {".profile.xml.notours", ".other.xml.AbC123", "profile.xml.AbC123"};
    for (const std::string& name : others) {
        WriteBytes(folder.File(name), "keep");
    }
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(path, "new", &error)) << error;
    EXPECT_EQ(ReadBytes(path), "new");
    std::vector<std::string> entries = folder.Entries();
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected = others;
    expected.push_back("profile.xml");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
}

// A FIFO or a folder as the target is refused at once, never waited on.
TEST(AtomicSave, AFifoOrAFolderIsRefused) {
    Folder folder;
    ASSERT_EQ(mkfifo(folder.File("fifo.xml").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.File("folder.xml").c_str(), 0700), 0);
    for (const auto& [name, kind] : {std::pair<std::string, std::string>{"fifo.xml", "a FIFO"},
                                     std::pair<std::string, std::string>{"folder.xml", "a folder"}}) {
        std::string error;
        EXPECT_FALSE(ReplaceFileAtomically(folder.File(name), "x", &error)) << name;
        EXPECT_EQ(error, "it is " + kind + ", not a regular file");
    }
}

TEST(AtomicSave, AReplacedFileKeepsItsPermissionsAndLinksAreFollowed) {
    Folder folder;
    const std::string path = folder.File("profile.xml");
    WriteBytes(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(symlink(path.c_str(), folder.File("link.xml").c_str()), 0);
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(folder.File("link.xml"), "new", &error)) << error;
    EXPECT_EQ(ReadBytes(path), "new");
    struct stat info {};
    ASSERT_EQ(lstat(folder.File("link.xml").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(AtomicSave, AMissingFolderOrAFullDiskIsAFailure) {
    Folder folder;
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(folder.File("no/such/dir/x.xml"), "x", &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(ReplaceFileAtomically("/dev/full", "x", &error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_FALSE(ReplaceFileAtomically("", "x", &error));
}

TEST(AtomicSave, AProfileSavedToAFullDiskIsReportedAsFailed) {
    std::string error;
    EXPECT_FALSE(WriteCameraProfile("/dev/full", SmallProfile(), false, &error));
    EXPECT_FALSE(error.empty());

    // The panel's save: the user is told it failed.
    KstPlatform::SetMessageDialogHook(
        [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
    testing::ToolHarness h;
    h.cameras.devices = {{"Logi Cam", "usb-0"}};
    ASSERT_EQ(h.Start(), 0);
    h.tool->SetKnownCamera(SmallProfile().camera.imageWidth, SmallProfile().camera.imageHeight,
                           SmallProfile().camera.cameraMatrix, SmallProfile().camera.distCoeffs);
    h.Data().panel.panelPage = kPageManualAdjust;
    h.chooser->savePath = "/dev/full";
    h.Frame("Save Camera to a File");
    h.Frame();
    EXPECT_FALSE(h.Data().panel.lastFileSaveOk);
    EXPECT_TRUE(h.Ui().Shows("Failed to save camera parameters to a file."));
    // And why: the file and the failed step.
    EXPECT_TRUE(h.Ui().Shows(std::string("/dev/full could not be written: write: ") + std::strerror(ENOSPC)));

    // A save that works afterwards says nothing of the earlier failure.
    Folder folder;
    h.chooser->savePath = folder.File("p.xml");
    h.Frame("Save Camera to a File");
    h.Frame();
    EXPECT_TRUE(h.Data().panel.lastFileSaveOk);
    EXPECT_TRUE(h.Ui().Shows("Succeeded to save camera parameters to a file."));
    EXPECT_TRUE(h.Data().panel.fileSaveError.empty());
    KstPlatform::SetMessageDialogHook(nullptr);
}

TEST(AtomicSave, AProfileSaveReplacesTheOldOneWhole) {
    Folder folder;
    const std::string path = folder.File("p.xml");
    WriteBytes(path, std::string(100000, 'o'));  // longer than the new profile
    std::string error;
    ASSERT_TRUE(WriteCameraProfile(path, SmallProfile(), false, &error)) << error;
    CameraProfile read;
    ASSERT_TRUE(ReadCameraProfile(path, false, &read, &error)) << error;
    EXPECT_EQ(read.camera.imageWidth, 1280);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"p.xml"});
}

}  // namespace
}  // namespace KST
