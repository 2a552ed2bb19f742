#include "tool/panel_ui.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace KST {

const ImVec4 PanelUi::kRed(1.0f, 0.0f, 0.0f, 1.0f);
const ImVec4 PanelUi::kGreen(0.0f, 1.0f, 0.0f, 1.0f);

void PanelUi::BeginFrame() {
    texts.clear();
    redTexts.clear();
    greenTexts.clear();
    widgets.clear();
}

bool PanelUi::TakePress(const char* label) {
    auto it = pendingPresses.find(label);
    if (it == pendingPresses.end()) {
        return false;
    }
    pendingPresses.erase(it);
    return true;
}

bool PanelUi::TakeValue(const char* label, double* out_value) {
    auto it = pendingValues.find(label);
    if (it == pendingValues.end()) {
        return false;
    }
    *out_value = it->second;
    pendingValues.erase(it);
    return true;
}

bool PanelUi::Shows(const std::string& text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool PanelUi::HasWidget(const std::string& label) const {
    return std::find(widgets.begin(), widgets.end(), label) != widgets.end();
}

void PanelUi::Text(const char* text) {
    ImGui::TextUnformatted(text);
    texts.emplace_back(text);
}

void PanelUi::TextF(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    Text(buffer);
}

void PanelUi::TextColored(const ImVec4& colour, const char* text) {
    ImGui::TextColored(colour, "%s", text);
    texts.emplace_back(text);
    if (colour.x == kRed.x && colour.y == kRed.y && colour.z == kRed.z) {
        redTexts.emplace_back(text);
    } else if (colour.x == kGreen.x && colour.y == kGreen.y && colour.z == kGreen.z) {
        greenTexts.emplace_back(text);
    }
}

bool PanelUi::Button(const char* label) {
    widgets.emplace_back(label);
    const bool clicked = ImGui::Button(label);
    return TakePress(label) || clicked;
}

void PanelUi::Separator() { ImGui::Separator(); }

void PanelUi::SameLine() { ImGui::SameLine(); }

bool PanelUi::DragFloat(const char* label, float* value, float speed, float min, float max, const char* format) {
    widgets.emplace_back(label);
    return TakeScriptedValue(label, value, ImGui::DragFloat(label, value, speed, min, max, format));
}

std::pair<double, double> PanelUi::SliderRangeOf(const std::string& label) const {
    const auto it = sliderRanges.find(label);
    return it != sliderRanges.end() ? it->second : std::pair<double, double>{1.0, 0.0};
}

bool PanelUi::SliderFloat(const char* label, float* value, float min, float max, const char* format) {
    widgets.emplace_back(label);
    sliderRanges[label] = {min, max};
    return TakeScriptedValue(label, value, ImGui::SliderFloat(label, value, min, max, format));
}

bool PanelUi::SliderInt(const char* label, int32_t* value, int32_t min, int32_t max, const char* format) {
    widgets.emplace_back(label);
    sliderRanges[label] = {min, max};
    return TakeScriptedValue(label, value, ImGui::SliderInt(label, value, min, max, format));
}

bool PanelUi::InputInt(const char* label, int32_t* value, int32_t step, int32_t fastStep) {
    widgets.emplace_back(label);
    return TakeScriptedValue(label, value, ImGui::InputInt(label, value, step, fastStep));
}

bool PanelUi::Checkbox(const char* label, bool* value) {
    widgets.emplace_back(label);
    bool changed = ImGui::Checkbox(label, value);
    if (TakePress(label)) {
        *value = !*value;
        changed = true;
    }
    return changed;
}

bool PanelUi::RadioButton(const char* label, int32_t* choice, int32_t button) {
    widgets.emplace_back(label);
    bool changed = ImGui::RadioButton(label, choice, button);
    if (TakePress(label)) {
        *choice = button;
        changed = true;
    }
    return changed;
}

bool PanelUi::RadioIndicator(const char* label, bool active) {
    widgets.emplace_back(label);
    return ImGui::RadioButton(label, active);
}

bool PanelUi::Combo(const char* label, int32_t* current, const std::vector<std::string>& items) {
    widgets.emplace_back(label);
    auto getter = [](void* user, int index, const char** out_text) {
        const auto* list = static_cast<const std::vector<std::string>*>(user);
        if (index < 0 || index >= static_cast<int>(list->size())) {
            return false;
        }
        *out_text = (*list)[static_cast<size_t>(index)].c_str();
        return true;
    };
    bool changed = ImGui::Combo(label, current, getter, const_cast<std::vector<std::string>*>(&items),
                                static_cast<int>(items.size()));
    double scripted = 0.0;
    if (TakeValue(label, &scripted)) {
        *current = static_cast<int32_t>(scripted);
        changed = true;
    }
    return changed;
}

void PanelUi::ProgressBar(float fraction, const char* overlay) {
    ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), overlay);
    texts.emplace_back(overlay);
}

void PanelUi::Value(const char* prefix, int32_t value) {
    ImGui::Value(prefix, static_cast<int>(value));
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s: %d", prefix, value);
    texts.emplace_back(buffer);
}

void PanelUi::Value(const char* prefix, float value) {
    ImGui::Value(prefix, value, "%.3f");
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s: %.3f", prefix, value);
    texts.emplace_back(buffer);
}

void PanelUi::PushItemWidth(float width) { ImGui::PushItemWidth(width); }

void PanelUi::PopItemWidth() { ImGui::PopItemWidth(); }

}  // namespace KST
