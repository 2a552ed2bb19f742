/*
 * Draws a button that opens a window of kept calibration sessions and compares the current
 * intrinsic calibration with a chosen one. Choosing a session, from the list or through the file
 * chooser, starts a std::async read of its result. Each later pass polls that future without
 * blocking. Once the reading is ready it is moved into last_ and read_ is set, and the window
 * shows either the read error or a per-parameter table with 95 % intervals. Choose,
 * TakeFinishedReading, Draw and Table all share chosen_, reading_, read_ and last_.
 */
#include "tool/session_compare_panel.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "session/session_folder.h"
#include "tool/stages/page_parts.h"

namespace KST {
namespace {

constexpr const char* kCompareWindow = "Compare Calibrations";

// Only the last path component is kept, which is the folder name that SessionTimeLabel expects.
std::string NameOf(const std::string& folder) { return std::filesystem::path(folder).filename().string(); }

// A value and its interval as the table shows them: pixels to 1/1000, the
// distortion coefficients to 1e-6.
std::string Cell(const char* name, double value, double interval) {
    // A row whose name begins with 'D' is printed as a distortion coefficient to six decimals; any
    // other name is printed as pixels to three.
    const bool pixels = name[0] != 'D';
    char text[96];
    // An interval of zero or less means none is known, so the value is shown alone: Cell("fx",
    // 612.34567, 0.0) gives "612.346".
    if (interval > 0.0) {
        std::snprintf(text, sizeof(text), pixels ? "%.3f \xC2\xB1 %.3f" : "%.6f \xC2\xB1 %.6f", value, interval);
    } else {
        std::snprintf(text, sizeof(text), pixels ? "%.3f" : "%.6f", value);
    }
    return text;
}

}  // namespace

// Only the shape of the name is checked (24 characters, 'T' at index 10, a trailing 'Z'), not its
// digits. The eight characters from index 11 are "hh-mm-ss" and become "hh:mm:ss". The ".mmm"
// milliseconds are dropped.
std::string SessionTimeLabel(const std::string& name) {
    // yyyy-mm-ddThh-mm-ss.mmmZ
    if (name.size() != 24 || name[10] != 'T' || name.back() != 'Z') {
        return name;
    }
    std::string time = name.substr(11, 8);
    std::replace(time.begin(), time.end(), '-', ':');
    return name.substr(0, 10) + " " + time + " UTC";
}

void SessionComparePanel::Choose(std::string folder) {
    // valid() stays true from the start of the read until TakeFinishedReading calls get(). A click
    // during a read is therefore dropped, not queued, and chosen_ keeps naming the session being
    // read.
    if (reading_.valid()) {
        return;  // one reading at a time; the list waits for it
    }
    chosen_ = std::move(folder);
    // Cleared so that the previous last_ is never shown under the new chosen_ name.
    read_ = false;
    // The lambda copies the folder and captures no member, so the worker thread shares nothing
    // with the panel; its result comes back only through the future.
    reading_ = std::async(std::launch::async, [folder = chosen_] {
        Reading reading;
        reading.ok = Batch::ReadSessionResult(folder, &reading.result, &reading.error);
        return reading;
    });
}

void SessionComparePanel::TakeFinishedReading() {
    // A zero wait polls without blocking the pass. get() then invalidates the future, which lets
    // Choose accept the next session.
    if (reading_.valid() && reading_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        last_ = reading_.get();
        read_ = true;
    }
}

void SessionComparePanel::Draw(const StageContext& c, const Calibration::IntrinsicQuality& current) {
    PanelUi& ui = c.ui;
    const bool pressed = ui.Button("Compare with a past session...");
    if (pressed) {
        open_ = true;
        // The list is read only when the button is pressed and is not refreshed while the window
        // stays open. It is reversed so that the newest session is listed first.
        kept_ = Session::KeptSessions(Session::SessionsFolder());
        std::reverse(kept_.begin(), kept_.end());
    }
    // Polled before the open check, so a finished reading is still taken in while the window is
    // closed.
    TakeFinishedReading();
    if (!open_) {
        return;
    }
    PlaceResultWindow(c.data.view, 1, 620.0f, pressed);
    // As large as the list and the table: the table comes a few passes after
    // the window, once the session is read.
    ImGui::Begin(kCompareWindow, &open_, ImGuiWindowFlags_AlwaysAutoResize);
    ui.RecordWindow(kCompareWindow);
    ui.Text(kept_.empty() ? "No calibration session is kept yet." : "Kept sessions, newest first:");
    for (const std::string& folder : kept_) {
        // The highlight compares full folder paths with chosen_.
        if (ui.Selectable(SessionTimeLabel(NameOf(folder)).c_str(), folder == chosen_)) {
            Choose(folder);
        }
    }
    if (ui.Button("Choose a session folder...")) {
        // The chooser picks files: any file of the session names its folder.
        c.actions.ProfileFileQuestion().Ask(FileQuestion::Purpose::kOpen, [this](const std::string& path) {
            if (!path.empty()) {
                // Any picked file stands for its folder, so the session is its parent directory.
                Choose(std::filesystem::path(path).parent_path().string());
            }
        });
    }
    ui.Text("(pick its profile.xml: the session is the folder it is in)");
    ui.Separator();
    // A running read takes precedence over an older result. With no choice made yet, nothing is
    // shown below the separator.
    if (reading_.valid()) {
        ui.TextF("Reading the session %s...", SessionTimeLabel(NameOf(chosen_)).c_str());
    } else if (read_ && !last_.ok) {
        ui.TextColored(PanelUi::kRed, ("The session cannot be compared: " + last_.error).c_str());
    } else if (read_) {
        Table(ui, current);
    }
    ImGui::End();
}

void SessionComparePanel::Table(PanelUi& ui, const Calibration::IntrinsicQuality& current) {
    const std::string past = "Session " + SessionTimeLabel(NameOf(chosen_));
    // solvedAgain means the intervals compared come from a fresh solve of the past session's
    // views, not from its profile.
    if (last_.result.solvedAgain) {
        ui.TextF("%s: its profile holds no intervals; solved again from its %zu views.", past.c_str(),
                 last_.result.views);
    }
    const std::vector<Session::ParameterComparison> rows =
        Session::CompareCalibrations(Session::CompareFromQuality(current), last_.result.calibration);
    // The names of the non-overlapping rows are joined, for example "fx, cy".
    std::string apart;
    for (const Session::ParameterComparison& row : rows) {
        if (row.agreement == Session::IntervalAgreement::kApart) {
            apart += (apart.empty() ? "" : ", ") + std::string(row.name);
        }
    }
    // With no rows at all, the agreement line is still shown in green.
    if (apart.empty()) {
        ui.TextColored(PanelUi::kGreen, "Every compared 95 % interval overlaps: the calibrations agree.");
    } else {
        ui.TextColored(
            PanelUi::kRed,
            ("The 95 % intervals do not overlap for " + apart + ": the calibrations disagree there.").c_str());
    }
    // EndTable is reached only when BeginTable returned true, as ImGui requires.
    if (!ImGui::BeginTable("comparison", 4, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        return;
    }
    ImGui::TableNextRow();
    // The third heading names the past session.
    for (const char* heading : {"Parameter", "This calibration", past.c_str(), "95 % intervals"}) {
        ImGui::TableNextColumn();
        ui.Text(heading);
    }
    for (const Session::ParameterComparison& row : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui.Text(row.name);
        ImGui::TableNextColumn();
        ui.Text(Cell(row.name, row.first, row.firstInterval).c_str());
        ImGui::TableNextColumn();
        ui.Text(Cell(row.name, row.second, row.secondInterval).c_str());
        ImGui::TableNextColumn();
        const std::string verdict = AgreementText(row);
        // Only disagreeing rows are drawn in red.
        if (row.agreement == Session::IntervalAgreement::kApart) {
            ui.TextColored(PanelUi::kRed, verdict.c_str());
        } else {
            ui.Text(verdict.c_str());
        }
    }
    ImGui::EndTable();
}

}  // namespace KST
