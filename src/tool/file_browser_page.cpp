#include <imgui.h>

#include "tool/tool_panels.h"

namespace KST {

// The built-in file chooser as a page of the panel: the folder's sub-folders
// and XML files (every file for an export), a name field that takes a name or a whole path, and Cancel,
// which leaves everything as it was before the question.
void ToolPanels::PageFileBrowser(FileQuestion& question) {
    KstPlatform::FileBrowser& browser = *question.Browser();
    const KstPlatform::FileBrowser::Purpose purpose = browser.GetPurpose();
    const bool save = purpose != KstPlatform::FileBrowser::Purpose::kOpen;
    ui_.Text(purpose == KstPlatform::FileBrowser::Purpose::kExport ? "Export calibration"
             : save                                                 ? "Save camera file"
                                                                    : "Open camera file");
    ui_.TextF("Folder: %s", browser.Folder().c_str());
    // The list takes what the panel leaves below it for the name and the buttons.
    const float footer = ImGui::GetFrameHeightWithSpacing() * 4.0f;
    const float room = ImGui::GetContentRegionAvail().y - footer;
    ImGui::BeginChild("##entries", ImVec2(-1.0f, room > 100.0f ? room : 100.0f), true);
    std::string enter;
    for (const KstPlatform::FileBrowser::Entry& entry : browser.Entries()) {
        const std::string label = entry.folder ? "[" + entry.name + "]" : entry.name;
        if (ui_.Selectable(label.c_str(), !entry.folder && entry.name == browser.name)) {
            if (entry.folder) {
                enter = entry.name;
            } else {
                browser.name = entry.name;
            }
        }
    }
    ImGui::EndChild();
    if (!enter.empty()) {
        browser.Enter(enter);
    }
    if (question.browserAsksReplace) {
        ui_.TextF("%s already exists. Do you want to replace it?", browser.Result().c_str());
        if (ui_.Button("Replace")) {
            question.browserAsksReplace = false;
            if (browser.ConfirmReplace(true) == KstPlatform::FileBrowser::Outcome::kChosen) {
                question.AnswerFromBrowser(false);
            }
        }
        ui_.SameLine();
        if (ui_.Button("Do not replace")) {
            question.browserAsksReplace = false;
            browser.ConfirmReplace(false);
        }
        return;
    }
    bool entered = false;
    ImGui::SetNextItemWidth(-ImGui::CalcTextSize("File name").x - ImGui::GetStyle().ItemInnerSpacing.x);
    ui_.InputText("File name", &browser.name, &entered);
    if (!browser.Message().empty()) {
        ui_.TextColored(PanelUi::kRed, browser.Message().c_str());
    }
    if (ui_.Button(save ? "Save" : "Open") || entered) {
        const KstPlatform::FileBrowser::Outcome outcome = browser.Accept();
        if (outcome == KstPlatform::FileBrowser::Outcome::kChosen) {
            question.AnswerFromBrowser(false);
        }
        question.browserAsksReplace = outcome == KstPlatform::FileBrowser::Outcome::kAskReplace;
    }
    ui_.SameLine();
    if (ui_.Button("Cancel")) {
        question.AnswerFromBrowser(true);
    }
}

}  // namespace KST
