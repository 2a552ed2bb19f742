#pragma once

#include <string>

#include "tool/board_settings.h"
#include "tool/panel_ui.h"

namespace KST {

// The board set-up page's fields and what they were loaded from. Each arrival
// on the page reads the settings afresh (the user's file, else the shipped
// one); "Next" keeps a changed board as the user's file.
class BoardPage {
  public:
    // What the person did on the page this pass.
    enum class Outcome { kNone, kNext };

    // Builds the page; `sceneFilePath` locates the shipped settings.
    Outcome Build(PanelUi& ui, const std::string& sceneFilePath);

    const BoardChoice& Choice() const { return choice_; }

  private:
    void Load(const std::string& sceneFilePath);
    // The fields, each with the reason it is refused; what they hold now.
    BoardChoiceProblems Fields(PanelUi& ui);
    // Writes the user's file when the board differs from the one loaded;
    // false, with the reason kept for the page, when it cannot.
    bool KeepChoice();

    LoadedBoardSettings loaded_;
    BoardChoice choice_;
    std::string saveProblem_;
    int lastPass_ = -2;
};

// Draws the board `choice` describes into a `width` wide area of the page:
// its squares or circles, the inner corners marked on a chessboard.
void DrawBoardPicture(PanelUi& ui, const BoardChoice& choice, float width, float largestHeight);

}  // namespace KST
