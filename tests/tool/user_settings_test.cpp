// The user's settings kept between runs: the view preferences' reader, the
// settings folder, and the one "Mirror picture" setting on the panel.
#include "tool/user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "config_home.h"
#include "temp_folder.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::ConfigHome;
using testing::ToolHarness;

// Every parse starts from the default, where mirrorPicture is true. A refused text leaves it true
// even after an earlier valid line, as the two-line case shows: nothing is applied until the whole
// text passes. Unknown keys, # comments, blank lines, padding and a missing final newline are
// accepted. Error line numbers count from 1 and include blank lines.
TEST(ViewPreferences, ParsesWhatItWritesAndRefusesMalformedLines) {
    const struct Case {
        const char* text;
        bool ok;
        bool mirror;  // the result, from a start of `true`
        const char* error;
    } cases[] = {
        {"", true, true, ""},
        {"mirror_picture 0\n", true, false, ""},
        {"# comment\n\n  mirror_picture 1  \n", true, true, ""},
        {"a_later_key 7\nmirror_picture 0", true, false, ""},
        {"mirror_picture\n", false, true, "line 1: expected \"key value\""},
        {"\nmirror_picture 0 1\n", false, true, "line 2: expected \"key value\""},
        {"mirror_picture yes\n", false, true, "line 1: mirror_picture is 0 or 1, not yes"},
        {"mirror_picture 0\nmirror_picture 2\n", false, true, "line 2: mirror_picture is 0 or 1, not 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ViewPreferences preferences;
        std::string error;
        EXPECT_EQ(ParseViewPreferences(c.text, &preferences, &error), c.ok);
        EXPECT_EQ(preferences.mirrorPicture, c.mirror) << "a refused file changes nothing";
        EXPECT_EQ(error, c.error);
    }
    // The reader starts opposite to what was written, so a parse that changed nothing would fail
    // the round trip.
    for (const bool mirror : {false, true}) {
        ViewPreferences written;
        written.mirrorPicture = mirror;
        ViewPreferences read;
        read.mirrorPicture = !mirror;
        std::string error;
        ASSERT_TRUE(ParseViewPreferences(FormatViewPreferences(written), &read, &error)) << error;
        EXPECT_EQ(read.mirrorPicture, mirror);
    }
}

TEST(ViewPreferences, TheFolderFollowsXdgConfigHomeThenHome) {
    ConfigHome home;
    EXPECT_EQ(UserSettingsFolder(), home.Settings());
    // With a relative XDG_CONFIG_HOME, the folder falls back to HOME plus /.config/camera_tool, or
    // to an empty string when HOME is unset or not absolute.
    setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored, as the XDG rules say
    const char* user = std::getenv("HOME");
    EXPECT_EQ(UserSettingsFolder(), user != nullptr && user[0] == '/' ? std::string(user) + "/.config/camera_tool"
                                                                      : std::string());
}

TEST(ViewPreferences, SavedIntoAFolderMadeForThemAndLoadedBack) {
    ConfigHome home;
    ViewPreferences preferences;
    std::string error;
    // A missing file is not an error: loading succeeds and keeps the defaults.
    ASSERT_TRUE(LoadViewPreferences(home.Settings(), &preferences, &error)) << "no file yet: the defaults";
    EXPECT_TRUE(preferences.mirrorPicture);
    preferences.mirrorPicture = false;
    // Saving must create the settings folder itself, since this test never makes it.
    ASSERT_TRUE(SaveViewPreferences(home.Settings(), preferences, &error)) << error;
    ViewPreferences loaded;
    ASSERT_TRUE(LoadViewPreferences(home.Settings(), &loaded, &error)) << error;
    EXPECT_FALSE(loaded.mirrorPicture);

    // A folder in the file's place is refused with its name, not read.
    const std::string inPlace = home.Settings() + "/elsewhere";
    // A directory named view.conf stands where the file should be; loading fails and the error
    // starts with that path.
    ASSERT_EQ(mkdir(inPlace.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((inPlace + "/view.conf").c_str(), 0700), 0);
    EXPECT_FALSE(LoadViewPreferences(inPlace, &loaded, &error));
    EXPECT_EQ(error, inPlace + "/view.conf: not a preferences file");
    EXPECT_FALSE(SaveViewPreferences("", preferences, &error));
}

// One "Mirror picture" for every page: the manual page keeps it, it is saved
// when changed, and the next run starts with it.
TEST(MirrorSetting, IsOneCheckboxKeptForTheNextRun) {
    // The first tool is closed at the end of the block; the file is read after that, and a second
    // tool then starts from it.
    ConfigHome home;
    {
        ToolHarness h;
        h.cameras.devices = {{"Logi Cam", "usb-0"}};
        ASSERT_EQ(h.Start(), 0);
        EXPECT_TRUE(h.Data().camera.flipImage) << "mirrored unless the user says otherwise";
        h.Frame();
        // The checkbox only appears once a camera is open and a picture exists.
        EXPECT_FALSE(h.Ui().HasWidget("Mirror picture")) << "no picture yet, nothing to mirror";
        ASSERT_TRUE(h.OpenCameraAt(64, 36));
        h.cameras.nextFrame = cv::Mat(36, 64, CV_8UC3, cv::Scalar(1, 2, 3));
        h.Data().panel.panelPage = kPageManualAdjust;
        h.Frame();
        // Pressing the box turns the default true into false; switching pages afterwards must not
        // reset it.
        h.Frame("Mirror picture");
        EXPECT_FALSE(h.Data().camera.flipImage);
        h.Data().panel.panelPage = kPageExtrinsicSampling;
        h.Frame();
        EXPECT_FALSE(h.Data().camera.flipImage) << "no page sets it on its own";
    }
    std::ifstream saved(home.Settings() + "/view.conf");
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("mirror_picture 0\n"), std::string::npos) << text;
    ToolHarness next;
    ASSERT_EQ(next.Start(), 0);
    EXPECT_FALSE(next.Data().camera.flipImage);
}

// A settings file with an invalid value does not stop start-up. The defaults apply, and a single
// red line repeats the parse error behind the file's path.
TEST(MirrorSetting, AnUnreadableFileGivesTheDefaultsAndSaysWhy) {
    ConfigHome home;
    ASSERT_EQ(mkdir(home.Settings().c_str(), 0700), 0);
    std::ofstream(home.Settings() + "/view.conf") << "mirror_picture maybe\n";
    ToolHarness h;
    ASSERT_EQ(h.Start(), 0);
    EXPECT_TRUE(h.Data().camera.flipImage);
    h.Frame();
    const std::vector<std::string> red = h.Ui().RedTexts();
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0], "Your settings could not be read (" + home.Settings() +
                          "/view.conf: line 1: mirror_picture is 0 or 1, not maybe); the defaults are used.");
}

}  // namespace
}  // namespace KST
