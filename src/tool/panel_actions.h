#pragma once

#include <functional>
#include <string>

#include "export/export_formats.h"
#include "session/session_recorder.h"
#include "tool/file_question.h"
#include "tool/tool_state.h"

namespace KST {

// The tool operations the panel pages call.
class PanelActions {
  public:
    virtual ~PanelActions() = default;
    virtual void RebuildProjection() = 0;
    // Starts opening the selected camera off the tool's thread; `whenDone` gets
    // the outcome on the tool's thread in a later frame (at once when no open
    // could start).
    virtual void OpenCamera(bool fromProfile, std::function<void(bool opened)> whenDone) = 0;
    // An open started by OpenCamera has not reported yet.
    virtual bool CameraIsOpening() const = 0;
    virtual bool LoadCameraProfile(const std::string& path) = 0;
    virtual bool SaveCameraProfile(const std::string& path) = 0;
    virtual bool SaveCameraToRuntime() = 0;
    // Asks the user for a profile file beside the passes (FileQuestion).
    virtual FileQuestion& ProfileFileQuestion() = 0;
    // "Export...": whether the calibration can be said in `format`, with the
    // reason in out_message when not; asked before any file is.
    virtual bool CanExport(Export::ExportFormat format, std::string* out_message) = 0;
    // Writes the calibration in `format` to `path`. True with where it went in
    // out_message; false with why not.
    virtual bool ExportCalibration(Export::ExportFormat format, const std::string& path, std::string* out_message) = 0;
    // "Save session...": copies the newest kept calibration session to the new
    // folder `path`, beside the passes; its outcome comes with SessionSaveOutcome.
    virtual void SaveLastSession(const std::string& path) = 0;
    virtual Session::SessionRecorder::CopyOutcome SessionSaveOutcome() const = 0;
    // A red line under the page of "Settings Window" for this frame.
    virtual void ShowStatusLine(const std::string& text) = 0;
    // "Measure latency" (manual adjustment): records the right-hand controller's
    // tracked positions and its marker in the frames, each pass, until the
    // recording time is up or Finish is asked for; then sets the latency.
    virtual void StartLatencyMeasurement() = 0;
    virtual void FinishLatencyMeasurement() = 0;
    // The clock frames and tracking samples are stamped with (seconds).
    virtual double Now() const = 0;
    // Ends the tool after this pass with the exit code.
    virtual void Quit(int32_t exitCode) = 0;
};

}  // namespace KST
