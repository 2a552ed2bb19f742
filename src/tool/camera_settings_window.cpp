/*
 * Draws the camera settings window with ImGui, from controls supplied by the list callback, and
 * writes changes through the set callback. Each Draw re-reads the list at most every
 * kRefreshSeconds, then draws one widget per control. A control's stored value changes only when
 * the set callback accepts the new value.
 */
#include "tool/camera_settings_window.h"

#include <imgui.h>

#include <algorithm>

namespace KST {

void CameraSettingsWindow::Open(double now) {
    controls_.clear();
    // With no list callback, or when listing fails, the window stays closed.
    open_ = list_ && list_(&controls_);
    // Starts the refresh timer, so the first re-read waits a full interval.
    lastRead_ = now;
}

void CameraSettingsWindow::Refresh(double now) {
    // For example, opened at 10.0 s: a pass at 10.3 s skips the read, and one at 10.5 s reads
    // again.
    if (now - lastRead_ < kRefreshSeconds || ImGui::IsAnyItemActive()) {
        return;
    }
    lastRead_ = now;
    std::vector<CameraControl> fresh;
    if (!list_(&fresh)) {
        // The camera went away (closed, unplugged): nothing left to set.
        open_ = false;
        controls_.clear();
        return;
    }
    controls_ = std::move(fresh);
}

void CameraSettingsWindow::Draw(double now) {
    if (!open_) {
        return;
    }
    Refresh(now);
    // The refresh may have closed the window because the camera is gone.
    if (!open_) {
        return;
    }
    ImGui::SetNextWindowSize(ImVec2(480.0f, 400.0f), ImGuiCond_FirstUseEver);
    // The close box writes open_ directly, so the window closes on the next pass.
    if (ImGui::Begin("Camera Settings", &open_)) {
        for (CameraControl& control : controls_) {
            DrawControl(control);
        }
    }
    ImGui::End();
}

void CameraSettingsWindow::DrawControl(CameraControl& control) {
    // The control id keeps widgets with equal labels apart.
    ImGui::PushID(static_cast<int>(control.id));
    ImGui::BeginDisabled(control.readOnly);
    int value = control.value;
    bool changed = false;
    switch (control.type) {
        case CameraControlType::Boolean: {
            bool on = value != 0;
            changed = ImGui::Checkbox(control.name.c_str(), &on);
            value = on ? 1 : 0;
            break;
        }
        case CameraControlType::Menu: {
            // A value with no menu entry shows an empty preview; with duplicate keys the last
            // match is shown.
            const char* preview = "";
            for (const auto& item : control.menuItems) {
                if (item.first == value) {
                    preview = item.second.c_str();
                }
            }
            if (ImGui::BeginCombo(control.name.c_str(), preview)) {
                for (const auto& item : control.menuItems) {
                    if (ImGui::Selectable(item.second.c_str(), item.first == value)) {
                        value = item.first;
                        changed = true;
                    }
                }
                ImGui::EndCombo();
            }
            break;
        }
        case CameraControlType::Button:
            changed = ImGui::Button(control.name.c_str());
            // A button holds no state; pressing it sends 1.
            value = 1;
            break;
        case CameraControlType::Integer:
        default:
            // Unknown types fall back to a slider over the control's range.
            changed = ImGui::SliderInt(control.name.c_str(), &value, control.minimum, control.maximum);
            break;
    }
    ImGui::EndDisabled();
    if (std::find(held_.begin(), held_.end(), control.id) != held_.end()) {
        ImGui::SameLine();
        ImGui::TextDisabled("(held for the calibration)");
    }
    // The local copy is committed only when the write succeeds, so a refused value shows the old
    // one again on the next pass.
    if (changed && set_ && set_(control.id, value)) {
        control.value = value;
    }
    ImGui::PopID();
}

}  // namespace KST
