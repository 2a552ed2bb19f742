#pragma once

// "Compare with a past session...": on the intrinsic results, a window beside
// the panel that sets this calibration beside a kept session (chosen from the
// kept sessions, newest first, or from a folder through the file chooser):
// each parameter's value and 95 % interval in two columns, and whether the
// intervals overlap. The session's result is read, or solved again, on a
// thread of its own; the tool's passes go on meanwhile.

#include <future>
#include <string>
#include <vector>

#include "batch/session_result.h"
#include "calibration/intrinsic_quality.h"
#include "tool/stages/stage.h"

namespace KST {

class SessionComparePanel {
  public:
    SessionComparePanel() = default;
    SessionComparePanel(const SessionComparePanel&) = delete;
    SessionComparePanel& operator=(const SessionComparePanel&) = delete;

    // The button, and the window while it is open.
    void Draw(const StageContext& c, const Calibration::IntrinsicQuality& current);

  private:
    struct Reading {
        bool ok = false;
        Batch::SessionResult result;
        std::string error;
    };
    void Choose(std::string folder);
    void TakeFinishedReading();
    void Table(PanelUi& ui, const Calibration::IntrinsicQuality& current);

    bool open_ = false;
    std::vector<std::string> kept_;  // newest first, listed when the window opens
    std::string chosen_;             // the session compared with
    std::future<Reading> reading_;
    bool read_ = false;  // `last_` belongs to chosen_
    Reading last_;
};

// "2026-12-17T14-05-09.123Z" (a kept session's folder name) as
// "2026-12-17 14:05:09 UTC"; any other name as it is.
std::string SessionTimeLabel(const std::string& folderName);

}  // namespace KST
