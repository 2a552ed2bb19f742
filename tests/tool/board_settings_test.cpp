// The board set up in the tool, kept as the user's settings file in the
// shipped file's format: written and read back, and which file wins.
#include "tool/board_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_folder.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using Calibration::CalibrationSettings;

class BoardSettings : public ::testing::Test {
  protected:
    void SetUp() override { std::ofstream(shipped_.File("in_VID5.xml")) << testing::kBoardSettings; }

    std::string Scene() const { return shipped_.File("Scene.xml"); }
    std::string UserFolder() const { return user_.Path() + "/camera_tool"; }

    testing::TempFolder shipped_{"ct_shipped"};
    testing::TempFolder user_{"ct_user"};
};

// Every choice the page can make survives the writer and the reader, and the
// keys the page does not set stay the shipped file's.
TEST_F(BoardSettings, WhatIsSavedIsReadBack) {
    const BoardChoice choices[] = {
        {Calibration::Chessboard, 7, 5, 30.0f, "mm", false},
        {Calibration::CirclesGrid, 3, 3, 0.5f, "in", true},
        {Calibration::AsymmetricCirclesGrid, 4, 11, 1.5f, "cm", false},
        {Calibration::Chessboard, 200, 3, 0.0001f, "m", true},
    };
    for (const BoardChoice& choice : choices) {
        SCOPED_TRACE(DescribeBoardChoice(choice));
        const LoadedBoardSettings shipped = LoadBoardSettings(Scene(), UserFolder());
        ASSERT_TRUE(shipped.read);
        CalibrationSettings settings = shipped.settings;
        ApplyBoardChoice(choice, &settings);
        ASSERT_TRUE(settings.valid) << settings.problem;
        std::string error;
        ASSERT_TRUE(SaveUserBoardSettings(UserFolder(), settings, &error)) << error;

        const LoadedBoardSettings loaded = LoadBoardSettings(Scene(), UserFolder());
        ASSERT_TRUE(loaded.read);
        EXPECT_TRUE(loaded.fromUserFile);
        EXPECT_EQ(loaded.path, UserFolder() + "/in_VID5.xml");
        EXPECT_TRUE(loaded.settings.valid) << loaded.settings.problem;
        EXPECT_EQ(BoardChoiceOf(loaded.settings), choice);
        EXPECT_EQ(loaded.settings.calibrationFlags, settings.calibrationFlags);
        EXPECT_EQ(loaded.settings.frameCount, shipped.settings.frameCount);
        EXPECT_EQ(loaded.settings.input, shipped.settings.input);
        EXPECT_EQ(loaded.settings.showUndistorted, shipped.settings.showUndistorted);
    }
}

// Without a user file the shipped one holds; a user file that cannot be used
// is passed over for it, with the file and the reason; with neither, the
// reason names the shipped file.
TEST_F(BoardSettings, TheShippedFileHoldsUnlessTheUsersIsGood) {
    LoadedBoardSettings loaded = LoadBoardSettings(Scene(), UserFolder());
    EXPECT_TRUE(loaded.read);
    EXPECT_FALSE(loaded.fromUserFile);
    EXPECT_EQ(loaded.path, shipped_.File("in_VID5.xml"));
    EXPECT_EQ(loaded.userFileProblem, "");
    EXPECT_EQ(loaded.settings.boardWidth, 9);

    const std::string user = UserFolder() + "/in_VID5.xml";
    const struct Case {
        const char* text;
        const char* reason;  // what follows the path
    } cases[] = {
        {"<?xml version=\"1.0\"?><opencv_storage><Settings><BoardSize_Width>2</BoardSize_Width>"
         "<BoardSize_Height>6</BoardSize_Height><Calibrate_Pattern>\"CHESSBOARD\"</Calibrate_Pattern>"
         "<Square_Size>25</Square_Size><Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
         "<Input>\"0\"</Input></Settings></opencv_storage>",
         ": BoardSize_Width is 2: a board has 3 to 200 inner corners a side"},
        {"<?xml version=\"1.0\"?><opencv_storage><Settings><BoardSize_Width>9</BoardSize_Width>"
         "<BoardSize_Height>6</BoardSize_Height><Calibrate_Pattern>\"CHESSBOARD\"</Calibrate_Pattern>"
         "<Square_Size>25</Square_Size><Square_Size_Unit>\"ft\"</Square_Size_Unit>"
         "<Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse><Input>\"0\"</Input></Settings></opencv_storage>",
         ": Square_Size_Unit is \"ft\": it must be mm, cm, m or in"},
        {"<?xml version=\"1.0\"?><opencv_storage><Settings><BoardSize_Width>9", ": "},
    };
    ASSERT_EQ(mkdir(UserFolder().c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(user) << c.text;
        loaded = LoadBoardSettings(Scene(), UserFolder());
        EXPECT_TRUE(loaded.read);
        EXPECT_FALSE(loaded.fromUserFile);
        EXPECT_TRUE(loaded.settings.valid);
        EXPECT_EQ(loaded.settings.boardWidth, 9);
        EXPECT_EQ(loaded.userFileProblem.rfind(user + c.reason, 0), 0u) << loaded.userFileProblem;
    }

    std::remove(user.c_str());
    std::remove(shipped_.File("in_VID5.xml").c_str());
    loaded = LoadBoardSettings(Scene(), UserFolder());
    EXPECT_FALSE(loaded.read);
    EXPECT_FALSE(loaded.settings.valid);
    EXPECT_EQ(loaded.settings.problem.rfind(shipped_.File("in_VID5.xml") + ": ", 0), 0u) << loaded.settings.problem;
}

// A folder that cannot be made is said, and nothing is written.
TEST_F(BoardSettings, ASaveThatCannotBeDoneSaysWhy) {
    std::ofstream(user_.File("camera_tool")) << "a file where the folder would go";
    CalibrationSettings settings = LoadBoardSettings(Scene(), UserFolder()).settings;
    std::string error;
    EXPECT_FALSE(SaveUserBoardSettings(UserFolder(), settings, &error));
    EXPECT_NE(error.find(UserFolder()), std::string::npos) << error;
    EXPECT_FALSE(SaveUserBoardSettings("", settings, &error));
    EXPECT_NE(error.find("XDG_CONFIG_HOME"), std::string::npos) << error;
}

}  // namespace
}  // namespace KST
