/*
 * Wraps Dear ImGui widgets so that each one also records what it drew and can take scripted input.
 * BeginFrame clears the per-frame records. Each widget call appends to those records and then
 * consumes any pending Press, SetValue or SetText for its label, so a scripted input acts once, on
 * the next draw of that label. SameLine only sets a flag; ContinueLine, called just before an item
 * is drawn, decides whether the item joins the line. Texts drawn between BeginWrapAtSpaces and
 * EndWrapAtSpaces are rebroken by BreakAtSpaces.
 */
#include "tool/panel_ui.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <utility>

namespace KST {

const ImVec4 PanelUi::kRed(1.0f, 0.0f, 0.0f, 1.0f);
const ImVec4 PanelUi::kGreen(0.0f, 1.0f, 0.0f, 1.0f);

// sliderRanges_ and the pending scripted inputs survive this. A press for a label not drawn this
// frame keeps waiting.
void PanelUi::BeginFrame() {
    sameLinePending_ = false;
    texts_.clear();
    redTexts_.clear();
    greenTexts_.clear();
    widgets_.clear();
    drawn_.clear();
}

// This must follow the ImGui item it describes, because it reads the last item's rectangle.
void PanelUi::Record(const char* kind, const char* label) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    drawn_.push_back({kind, label, min.x, min.y, max.x - min.x, max.y - min.y});
}

void PanelUi::RecordText(const std::string& text) {
    texts_.push_back(text);
    Record("text", text.c_str());
}

void PanelUi::RecordWindow(const char* title) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    drawn_.push_back({"window", title, pos.x, pos.y, size.x, size.y});
}

// The press is consumed, so one Press acts on one draw. When two widgets share a label, the first
// one drawn takes it.
bool PanelUi::TakePress(const char* label) {
    auto it = pendingPresses_.find(label);
    if (it == pendingPresses_.end()) {
        return false;
    }
    pendingPresses_.erase(it);
    return true;
}

bool PanelUi::TakeValue(const char* label, double* out_value) {
    auto it = pendingValues_.find(label);
    if (it == pendingValues_.end()) {
        return false;
    }
    *out_value = it->second;
    pendingValues_.erase(it);
    return true;
}

bool PanelUi::Shows(const std::string& text) const {
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
}

bool PanelUi::HasWidget(const std::string& label) const {
    return std::find(widgets_.begin(), widgets_.end(), label) != widgets_.end();
}

void PanelUi::BeginWrapAtSpaces() {
    ImGui::PushTextWrapPos(0.0f);
    wrapAtSpaces_ = true;
}

void PanelUi::EndWrapAtSpaces() {
    wrapAtSpaces_ = false;
    ImGui::PopTextWrapPos();
}

// The text is walked one piece at a time, each piece ending at a space or newline. A piece joins
// the current line when the widened line fits `room`; otherwise the line is flushed and the piece
// starts a new one. For example, with width = character count and room 7, "ab cd ef" gives "ab cd"
// (5), then "ab cd ef" (8) does not fit, so the result is "ab cd\nef".
std::string BreakAtSpaces(const std::string& text, float room, const std::function<float(const std::string&)>& width) {
    std::string broken;
    std::string line;
    size_t word = 0;
    while (word <= text.size()) {
        size_t end = text.find_first_of(" \n", word);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string piece = text.substr(word, end - word);
        std::string longer = line.empty() ? piece : line + " " + piece;
        // An empty line always takes the piece, so a word wider than the room gets a line of its
        // own.
        if (line.empty() || width(longer) <= room) {
            line = std::move(longer);
        } else {
            broken += line + "\n";
            line = piece;
        }
        // A newline already in the text flushes the line, so breaks the caller wrote stay where
        // they are.
        if (end < text.size() && text[end] == '\n') {
            broken += line + "\n";
            line.clear();
        }
        word = end + 1;
    }
    return broken + line;
}

std::string PanelUi::BreakAtSpaces(const char* text) const {
    const float room = ImGui::GetContentRegionAvail().x;
    // The text is returned unchanged outside a wrap section, when the room is no wider than one
    // font size, or when the text already fits.
    if (!wrapAtSpaces_ || room <= ImGui::GetFontSize() || ImGui::CalcTextSize(text).x <= room) {
        return text;
    }
    return KST::BreakAtSpaces(text, room, [](const std::string& line) { return ImGui::CalcTextSize(line.c_str()).x; });
}

void PanelUi::Text(const char* text) {
    // The width is measured before wrapping, so the same-line decision uses the unbroken text.
    ContinueLine(ImGui::CalcTextSize(text).x);
    ImGui::TextUnformatted(BreakAtSpaces(text).c_str());
    // The text is recorded as given, without the inserted breaks, so Shows matches the caller's
    // string.
    RecordText(text);
}

void PanelUi::TextF(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Output longer than 1023 characters is truncated by vsnprintf.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    Text(buffer);
}

void PanelUi::TextColored(const ImVec4& colour, const char* text) {
    ContinueLine(ImGui::CalcTextSize(text).x);
    ImGui::TextColored(colour, "%s", BreakAtSpaces(text).c_str());
    RecordText(text);
    // Only the exact kRed or kGreen colour puts a text in RedTexts or GreenTexts; alpha is not
    // compared.
    if (colour.x == kRed.x && colour.y == kRed.y && colour.z == kRed.z) {
        redTexts_.emplace_back(text);
    } else if (colour.x == kGreen.x && colour.y == kGreen.y && colour.z == kGreen.z) {
        greenTexts_.emplace_back(text);
    }
}

bool PanelUi::Button(const char* label) {
    widgets_.emplace_back(label);
    ContinueLine(ButtonWidth(label));
    const bool clicked = ImGui::Button(label);
    Record("button", label);
    // TakePress always runs first, so a waiting scripted press is consumed even when the real
    // button was also clicked this frame.
    return TakePress(label) || clicked;
}

void PanelUi::Separator() {
    sameLinePending_ = false;
    ImGui::Separator();
}

void PanelUi::SameLine() { sameLinePending_ = true; }

void PanelUi::ContinueLine(float width) {
    // std::exchange clears the flag in every case, so a SameLine applies only to the next item.
    if (!std::exchange(sameLinePending_, false)) {
        return;
    }
    const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
    // A negative width always joins the line. Otherwise the item joins only when its right edge
    // stays inside the content region. For example, last item ending at x 300, spacing 8 and width
    // 80 give 388; the item joins when the region ends at 388 or beyond.
    if (width < 0.0f || right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) {
        ImGui::SameLine();
    }
}

void PanelUi::FitLabel(const char* label) {
    // Passing true hides text after "##", so ID suffixes are not measured. A label with no visible
    // part leaves the width alone.
    const float labelWidth = ImGui::CalcTextSize(label, nullptr, true).x;
    if (labelWidth <= 0.0f) {
        return;
    }
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    const float room = ImGui::GetContentRegionAvail().x;
    if (ImGui::CalcItemWidth() + spacing + labelWidth > room) {
        // The field shrinks to the room left, but never below 30% of the room. For example, room
        // 300, spacing 4 and label 100 give 196; with a label of 250 the floor of 90 applies.
        ImGui::SetNextItemWidth(std::max(room - spacing - labelWidth, 0.3f * room));
    }
}

float PanelUi::ButtonWidth(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void PanelUi::SameLineIfFits(const char* label) {
    // Any pending SameLine is cleared so that ContinueLine does not act on the next item as well.
    sameLinePending_ = false;
    const ImGuiStyle& style = ImGui::GetStyle();
    // This is the width of a check box or radio button: its square (frame height), inner spacing
    // and visible label.
    const float width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
    const float right = ImGui::GetItemRectMax().x + style.ItemSpacing.x + width;
    if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) {
        ImGui::SameLine();
    }
}

bool PanelUi::DragFloat(const char* label, float* value, float speed, float min, float max, const char* format) {
    widgets_.emplace_back(label);
    ContinueLine(-1.0f);
    FitLabel(label);
    const bool changed = ImGui::DragFloat(label, value, speed, min, max, format);
    Record("slider", label);
    // A scripted value is cast to the widget's type as is, and the slider's min and max are not
    // applied to it.
    return TakeScriptedValue(label, value, changed);
}

std::pair<double, double> PanelUi::SliderRangeOf(const std::string& label) const {
    const auto it = sliderRanges_.find(label);
    // {1, 0} (min above max) marks a slider never drawn.
    return it != sliderRanges_.end() ? it->second : std::pair<double, double>{1.0, 0.0};
}

bool PanelUi::SliderFloat(const char* label, float* value, float min, float max, const char* format) {
    widgets_.emplace_back(label);
    ContinueLine(-1.0f);
    FitLabel(label);
    // BeginFrame does not clear this map, so a slider's last range stays readable after the slider
    // stops being drawn.
    sliderRanges_[label] = {min, max};
    const bool changed = ImGui::SliderFloat(label, value, min, max, format);
    Record("slider", label);
    return TakeScriptedValue(label, value, changed);
}

bool PanelUi::SliderInt(const char* label, int32_t* value, int32_t min, int32_t max, const char* format) {
    widgets_.emplace_back(label);
    ContinueLine(-1.0f);
    FitLabel(label);
    sliderRanges_[label] = {min, max};
    const bool changed = ImGui::SliderInt(label, value, min, max, format);
    Record("slider", label);
    // For integers the cast truncates toward zero, so a scripted 2.7 sets 2.
    return TakeScriptedValue(label, value, changed);
}

bool PanelUi::InputInt(const char* label, int32_t* value, int32_t step, int32_t fastStep) {
    widgets_.emplace_back(label);
    ContinueLine(-1.0f);
    FitLabel(label);
    const bool changed = ImGui::InputInt(label, value, step, fastStep);
    Record("input", label);
    return TakeScriptedValue(label, value, changed);
}

bool PanelUi::InputFloat(const char* label, float* value, const char* format) {
    widgets_.emplace_back(label);
    // A step of 0 draws the field without its +/- buttons.
    const bool changed = ImGui::InputFloat(label, value, 0.0f, 0.0f, format);
    Record("input", label);
    return TakeScriptedValue(label, value, changed);
}

ImVec2 PanelUi::PictureArea(const char* label, const ImVec2& size) {
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    // Dummy reserves the area and makes it the last item, so Record reads its rectangle.
    ImGui::Dummy(size);
    Record("picture", label);
    return corner;
}

bool PanelUi::InputText(const char* label, std::string* text, bool* out_entered) {
    widgets_.emplace_back(label);
    ContinueLine(-1.0f);
    FitLabel(label);
    char buffer[4096];
    // Text longer than 4095 bytes is cut to fit the buffer, and *text then holds the cut value.
    const size_t length = std::min(text->size(), sizeof(buffer) - 1);
    std::copy(text->begin(), text->begin() + static_cast<std::ptrdiff_t>(length), buffer);
    buffer[length] = '\0';
    const bool entered = ImGui::InputText(label, buffer, sizeof(buffer), ImGuiInputTextFlags_EnterReturnsTrue);
    Record("input", label);
    // Compared before the assignment. A scripted text afterwards replaces whatever was typed this
    // frame and counts as entered.
    bool changed = *text != buffer;
    *text = buffer;
    auto scripted = pendingTexts_.find(label);
    const bool typed = scripted != pendingTexts_.end();
    if (typed) {
        *text = scripted->second;
        pendingTexts_.erase(scripted);
        changed = true;
    }
    if (out_entered != nullptr) {
        *out_entered = entered || typed;
    }
    return changed || entered || typed;
}

bool PanelUi::InvisibleButton(const char* label, const ImVec2& size) {
    widgets_.emplace_back(label);
    ContinueLine(-1.0f);
    const bool clicked = ImGui::InvisibleButton(label, size);
    Record("button", label);
    return TakePress(label) || clicked;
}

bool PanelUi::Selectable(const char* label, bool selected) {
    widgets_.emplace_back(label);
    ContinueLine(-1.0f);
    const bool clicked = ImGui::Selectable(label, selected);
    Record("item", label);
    return TakePress(label) || clicked;
}

bool PanelUi::Checkbox(const char* label, bool* value) {
    widgets_.emplace_back(label);
    ContinueLine(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x);
    bool changed = ImGui::Checkbox(label, value);
    Record("check", label);
    if (TakePress(label)) {
        *value = !*value;
        changed = true;
    }
    return changed;
}

bool PanelUi::RadioButton(const char* label, int32_t* choice, int32_t button) {
    widgets_.emplace_back(label);
    ContinueLine(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x);
    bool changed = ImGui::RadioButton(label, choice, button);
    Record("radio", label);
    if (TakePress(label)) {
        *choice = button;
        changed = true;
    }
    return changed;
}

bool PanelUi::RadioIndicator(const char* label, bool active) {
    widgets_.emplace_back(label);
    ContinueLine(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x);
    // Only `active` is shown, and no state is changed here; the caller acts on a returned click.
    const bool clicked = ImGui::RadioButton(label, active);
    Record("radio", label);
    return clicked;
}

bool PanelUi::Combo(const char* label, int32_t* current, const std::vector<std::string>& items) {
    widgets_.emplace_back(label);
    ContinueLine(-1.0f);
    FitLabel(label);
    // A lambda without captures converts to the function pointer ImGui::Combo takes. An index out
    // of range reports no item.
    auto getter = [](void* user, int index, const char** out_text) {
        const auto* list = static_cast<const std::vector<std::string>*>(user);
        if (index < 0 || index >= static_cast<int>(list->size())) {
            return false;
        }
        *out_text = (*list)[static_cast<size_t>(index)].c_str();
        return true;
    };
    // const_cast is used only to pass the list through ImGui's void* user data; the getter reads
    // it as const.
    bool changed = ImGui::Combo(label, current, getter, const_cast<std::vector<std::string>*>(&items),
                                static_cast<int>(items.size()));
    Record("combo", label);
    double scripted = 0.0;
    if (TakeValue(label, &scripted)) {
        *current = static_cast<int32_t>(scripted);
        changed = true;
    }
    return changed;
}

void PanelUi::ProgressBar(float fraction, const char* overlay) {
    ContinueLine(-1.0f);
    ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), overlay);
    RecordText(overlay);
}

void PanelUi::Value(const char* prefix, int32_t value) {
    char buffer[256];
    // The same form ImGui::Value prints, for example "Count: 3", so Shows can match it.
    std::snprintf(buffer, sizeof(buffer), "%s: %d", prefix, value);
    ContinueLine(ImGui::CalcTextSize(buffer).x);
    ImGui::Value(prefix, static_cast<int>(value));
    RecordText(buffer);
}

void PanelUi::Value(const char* prefix, float value) {
    char buffer[256];
    // Three decimals on both sides, for example "Gain: 0.500", so the recorded text equals what is
    // drawn.
    std::snprintf(buffer, sizeof(buffer), "%s: %.3f", prefix, value);
    ContinueLine(ImGui::CalcTextSize(buffer).x);
    ImGui::Value(prefix, value, "%.3f");
    RecordText(buffer);
}

void PanelUi::PushItemWidth(float width) { ImGui::PushItemWidth(width); }

void PanelUi::PopItemWidth() { ImGui::PopItemWidth(); }

}  // namespace KST
