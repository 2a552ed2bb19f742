/*
 * Builds the board set-up page. The board settings are read afresh whenever the page is reached
 * after not being built on the previous pass, and the editable choice is taken from them. Fields
 * draws the inputs, each followed by the reason CheckBoardChoice refuses it. A preview drawing and
 * the printed size appear only when no field is refused. "Next" calls KeepChoice, which writes a
 * changed board to the user's file. loaded_ holds what was read, choice_ holds what is being
 * edited, and saveProblem_ carries a failed save's reason to later passes.
 */
#include "tool/stages/board_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "tool/user_settings.h"

namespace KST {

namespace {

using Calibration::AsymmetricCirclesGrid;
using Calibration::Chessboard;
using Calibration::CirclesGrid;

// Above this many points a side the drawing would be a grey blur.
constexpr int32_t kMostDrawnPerSide = 40;

const ImU32 kPaper = IM_COL32(245, 245, 245, 255);
const ImU32 kInk = IM_COL32(20, 20, 20, 255);
const ImU32 kCorner = IM_COL32(230, 40, 40, 255);

// The printed board's size in its own unit: a chessboard has one square more
// than inner corners a side; a circle grid is as wide as its outer centres.
void PrintedSize(const BoardChoice& c, double* out_width, double* out_height) {
    // For example, a 9 x 6 chessboard with s = 25 is 250 x 175. A 4 x 11 asymmetric grid is 7s x
    // 10s, and a 4 x 11 symmetric grid is 3s x 10s.
    const double s = c.squareSize;
    if (c.pattern == Chessboard) {
        *out_width = (c.cornersPerRow + 1) * s;
        *out_height = (c.cornersPerColumn + 1) * s;
    } else if (c.pattern == AsymmetricCirclesGrid) {
        // Rows alternate, shifted by one spacing: centres lie 2 spacings apart along a row.
        *out_width = (2 * c.cornersPerRow - 1) * s;
        *out_height = (c.cornersPerColumn - 1) * s;
    } else {
        *out_width = (c.cornersPerRow - 1) * s;
        *out_height = (c.cornersPerColumn - 1) * s;
    }
}

}  // namespace

// The drawing is laid out in cells, with one extra cell across and down that gives a half-cell
// margin on every side.
void DrawBoardPicture(PanelUi& ui, const BoardChoice& c, float width, float largestHeight) {
    // The drawing in cells: a chessboard's squares, or one cell round each
    // circle (an asymmetric grid's rows are two cells apart along a row).
    const int32_t cellsAcross = c.pattern == Chessboard              ? c.cornersPerRow + 1
                                : c.pattern == AsymmetricCirclesGrid ? 2 * c.cornersPerRow
                                                                     : c.cornersPerRow;
    const int32_t cellsDown = c.pattern == Chessboard ? c.cornersPerColumn + 1 : c.cornersPerColumn;
    // The cell is the largest size that fits both limits, and at least 1 pixel. For a 9 x 6
    // chessboard (10 x 7 cells) in 240 x 100, it is min(240/11, 100/8) = 12.5.
    const float cell = std::max(
        1.0f, std::min(width / static_cast<float>(cellsAcross + 1), largestHeight / static_cast<float>(cellsDown + 1)));
    const ImVec2 size(cell * static_cast<float>(cellsAcross + 1), cell * static_cast<float>(cellsDown + 1));
    const ImVec2 corner = ui.PictureArea("Board drawing", size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(corner, ImVec2(corner.x + size.x, corner.y + size.y), kPaper);
    const ImVec2 origin(corner.x + cell * 0.5f, corner.y + cell * 0.5f);
    // Above the limit on either side, a plain grey block stands in for the pattern.
    const bool drawable = c.cornersPerRow <= kMostDrawnPerSide && c.cornersPerColumn <= kMostDrawnPerSide;
    if (!drawable) {
        draw->AddRectFilled(origin, ImVec2(origin.x + cell * cellsAcross, origin.y + cell * cellsDown),
                            IM_COL32(128, 128, 128, 255));
        return;
    }
    if (c.pattern == Chessboard) {
        for (int32_t row = 0; row < cellsDown; ++row) {
            // Starting at row % 2 and stepping by two alternates dark squares from row to row.
            for (int32_t column = (row % 2); column < cellsAcross; column += 2) {
                const ImVec2 a(origin.x + cell * column, origin.y + cell * row);
                draw->AddRectFilled(a, ImVec2(a.x + cell, a.y + cell), kInk);
            }
        }
        // The corners the detector finds, where four squares meet.
        const float dot = std::max(1.5f, cell * 0.12f);
        // The inner grid lines, from 1 to cells - 1, give exactly cornersPerRow x cornersPerColumn
        // dots.
        for (int32_t row = 1; row < cellsDown; ++row) {
            for (int32_t column = 1; column < cellsAcross; ++column) {
                draw->AddCircleFilled(ImVec2(origin.x + cell * column, origin.y + cell * row), dot, kCorner);
            }
        }
        return;
    }
    // Neighbours in an asymmetric grid are 1.4 cells apart (diagonally): the
    // same radius keeps every circle apart in both grids.
    const float radius = std::max(1.0f, cell * 0.35f);
    for (int32_t row = 0; row < c.cornersPerColumn; ++row) {
        for (int32_t i = 0; i < c.cornersPerRow; ++i) {
            // In an asymmetric grid, odd rows move one cell right: row 1's centres fall at cells
            // 1, 3, 5 and so on.
            const int32_t column = c.pattern == AsymmetricCirclesGrid ? 2 * i + row % 2 : i;
            draw->AddCircleFilled(ImVec2(origin.x + cell * (column + 0.5f), origin.y + cell * (row + 0.5f)), radius,
                                  kInk);
        }
    }
}

void BoardPage::Load(const std::string& sceneFilePath) {
    // Each load resets choice_ to the loaded board, or to the defaults when nothing was read, and
    // clears any earlier save failure.
    loaded_ = LoadBoardSettings(sceneFilePath, UserSettingsFolder());
    choice_ = loaded_.read ? BoardChoiceOf(loaded_.settings) : BoardChoice();
    saveProblem_.clear();
    if (!loaded_.userFileProblem.empty()) {
        std::fprintf(stderr, "The user's settings are not used: %s\n", loaded_.userFileProblem.c_str());
    }
}

BoardPage::Outcome BoardPage::Build(PanelUi& ui, const std::string& sceneFilePath) {
    // Read afresh on each arrival: the file may have changed since.
    const int pass = ImGui::GetFrameCount();
    // A gap in frame counts means the page was not built on the previous pass, which is taken as a
    // new arrival. Starting lastPass_ at -2 makes the first build load as well.
    if (pass != lastPass_ + 1) {
        Load(sceneFilePath);
    }
    lastPass_ = pass;

    ui.Text("Please describe the calibration board you will show the camera.");
    if (!loaded_.userFileProblem.empty()) {
        ui.TextColored(PanelUi::kRed, ("Your settings file is not used, the shipped settings are shown instead: " +
                                       loaded_.userFileProblem)
                                          .c_str());
    }
    const BoardChoiceProblems problems = Fields(ui);
    ui.TextF("Board: %s", DescribeBoardChoice(choice_).c_str());
    // The drawing and the size only receive values that CheckBoardChoice accepts.
    if (!problems.Any()) {
        const float scale = ImGui::GetFontSize();
        DrawBoardPicture(ui, choice_, std::min(ImGui::GetContentRegionAvail().x, 24.0f * scale), 10.0f * scale);
        double width = 0.0;
        double height = 0.0;
        PrintedSize(choice_, &width, &height);
        // A chessboard reports its printed size; a circle grid reports the distance between its
        // outer centres.
        ui.TextF(choice_.pattern == Chessboard ? "Printed board: %g x %g %s" : "Outer centres %g x %g %s apart", width,
                 height, choice_.unit.c_str());
    }
    ui.Text(loaded_.fromUserFile ? ("Your settings, from " + loaded_.path).c_str()
                                 : ("The shipped settings, from " + loaded_.path).c_str());
    if (!saveProblem_.empty()) {
        ui.TextColored(PanelUi::kRed, ("Your settings could not be saved: " + saveProblem_).c_str());
    }
    // KeepChoice runs only on a click with no refused field. If it fails, the page stays open and
    // shows saveProblem_.
    if (ui.Button("Next") && !problems.Any() && KeepChoice()) {
        return Outcome::kNext;
    }
    return Outcome::kNone;
}

BoardChoiceProblems BoardPage::Fields(PanelUi& ui) {
    ui.Text("Pattern");
    ui.RadioButton("Chessboard", &choice_.pattern, Chessboard);
    ui.SameLineIfFits("Symmetric circles");
    ui.RadioButton("Symmetric circles", &choice_.pattern, CirclesGrid);
    ui.SameLineIfFits("Asymmetric circles");
    ui.RadioButton("Asymmetric circles", &choice_.pattern, AsymmetricCirclesGrid);

    const bool chessboard = choice_.pattern == Chessboard;
    const float fieldWidth = 7.0f * ImGui::GetFontSize();
    ui.PushItemWidth(fieldWidth);
    // Each value is judged as it leaves its field, its reason shown under it.
    BoardChoiceProblems problems;
    ui.InputInt(chessboard ? "Inner corners per row" : "Circles per row", &choice_.cornersPerRow, 1, 1);
    // Each field is checked against the whole choice_ right after its input, so its reason appears
    // under it on the same pass as the edit.
    problems.cornersPerRow = CheckBoardChoice(choice_).cornersPerRow;
    if (!problems.cornersPerRow.empty()) {
        ui.TextColored(PanelUi::kRed, problems.cornersPerRow.c_str());
    }
    ui.InputInt(chessboard ? "Inner corners per column" : "Circles per column", &choice_.cornersPerColumn, 1, 1);
    problems.cornersPerColumn = CheckBoardChoice(choice_).cornersPerColumn;
    if (!problems.cornersPerColumn.empty()) {
        ui.TextColored(PanelUi::kRed, problems.cornersPerColumn.c_str());
    }
    ui.InputFloat(chessboard ? "Square size" : "Circle spacing", &choice_.squareSize, "%g");
    ui.PopItemWidth();
    problems.squareSize = CheckBoardChoice(choice_).squareSize;
    if (!problems.squareSize.empty()) {
        ui.TextColored(PanelUi::kRed, problems.squareSize.c_str());
    }
    int32_t unit = 0;
    // The last matching unit wins. An unknown unit selects the first button but leaves
    // choice_.unit as it is until a button is clicked.
    for (int32_t i = 0; i < 4; ++i) {
        unit = choice_.unit == Calibration::kSquareUnits[i] ? i : unit;
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            ui.SameLineIfFits(Calibration::kSquareUnits[i]);
        }
        if (ui.RadioButton(Calibration::kSquareUnits[i], &unit, i)) {
            choice_.unit = Calibration::kSquareUnits[unit];
        }
    }

    ui.Text("Lens");
    // The radio buttons need an int, so the bool is mapped to 0 or 1 and back.
    int32_t lens = choice_.fisheye ? 1 : 0;
    ui.RadioButton("Pinhole lens", &lens, 0);
    ui.SameLineIfFits("Fisheye lens");
    ui.RadioButton("Fisheye lens", &lens, 1);
    choice_.fisheye = lens == 1;
    return problems;
}

bool BoardPage::KeepChoice() {
    saveProblem_.clear();
    // A user file passed over as broken is replaced by what the page shows.
    if (!loaded_.read || (choice_ == BoardChoiceOf(loaded_.settings) && loaded_.userFileProblem.empty())) {
        return true;  // nothing new to keep; the calibration reads what is there
    }
    // Starts from the loaded settings, so values the page does not edit are kept.
    Calibration::CalibrationSettings settings = loaded_.settings;
    ApplyBoardChoice(choice_, &settings);
    if (!settings.valid) {
        saveProblem_ = settings.problem;
        return false;
    }
    if (!SaveUserBoardSettings(UserSettingsFolder(), settings, &saveProblem_)) {
        return false;
    }
    // loaded_ now matches the saved file, so a later "Next" with the same board writes nothing.
    loaded_.settings = settings;
    loaded_.fromUserFile = true;
    loaded_.path = UserBoardSettingsPath(UserSettingsFolder());
    loaded_.userFileProblem.clear();
    return true;
}

}  // namespace KST
