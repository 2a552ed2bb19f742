#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KST {

// `text` with a line break in place of each space where a line `width`
// measures would run past `room`; lines break at spaces only (a word wider
// than the room keeps a line of its own). Breaks already in it stay.
std::string BreakAtSpaces(const std::string& text, float room, const std::function<float(const std::string&)>& width);

// The widgets the panels use, on Dear ImGui. Every widget also records what it
// showed this frame and accepts scripted input by label, so that the whole panel
// flow can be driven and checked with no window and no mouse.
class PanelUi {
  public:
    // Where a widget or text was drawn this frame, in window pixels.
    struct DrawnItem {
        std::string kind;  // "button", "slider", "input", "check", "radio", "combo", "text", "window"
        std::string label;
        float x, y, width, height;
    };

    static const ImVec4 kRed;
    static const ImVec4 kGreen;

    // Forgets what the previous frame showed.
    void BeginFrame();

    void Text(const char* text);
    void TextF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void TextColored(const ImVec4& colour, const char* text);
    bool Button(const char* label);
    void Separator();
    // Keeps the next widget or text on the line of the last one when it fits
    // there within the window, else it starts a line of its own: a label is
    // never broken inside a word to share a line. Sliders, fields and lists,
    // which take the width they are given, always stay on the line.
    void SameLine();
    // Keeps the next radio button or check box labelled `label` on the line
    // of the last item when it fits there within the window, else it starts
    // a line of its own.
    void SameLineIfFits(const char* label);
    bool DragFloat(const char* label, float* value, float speed, float min, float max, const char* format);
    bool SliderFloat(const char* label, float* value, float min, float max, const char* format);
    bool SliderInt(const char* label, int32_t* value, int32_t min, int32_t max, const char* format);
    bool InputInt(const char* label, int32_t* value, int32_t step, int32_t fastStep);
    bool InputFloat(const char* label, float* value, const char* format);
    // Keeps an area of `size` on the page for the caller to draw into (with
    // ImGui's draw list); recorded as a "picture". Returns its top-left corner.
    ImVec2 PictureArea(const char* label, const ImVec2& size);
    // A line of text; true when it changed or Return was pressed in it
    // (out_entered says which).
    bool InputText(const char* label, std::string* text, bool* out_entered = nullptr);
    // An area that takes clicks, drawn by the caller; recorded as a button.
    bool InvisibleButton(const char* label, const ImVec2& size);
    // A line of a list, highlighted when selected; true when clicked.
    bool Selectable(const char* label, bool selected);
    bool Checkbox(const char* label, bool* value);
    bool RadioButton(const char* label, int32_t* choice, int32_t button);
    bool RadioIndicator(const char* label, bool active);
    bool Combo(const char* label, int32_t* current, const std::vector<std::string>& items);
    void ProgressBar(float fraction, const char* overlay);
    void Value(const char* prefix, int32_t value);
    void Value(const char* prefix, float value);
    void PushItemWidth(float width);
    void PopItemWidth();
    // Between these, texts wrap at the window's edge, and a text wider than
    // the room left on its line is broken at its spaces only: never inside a
    // word or a number (the GUI's own wrapping also breaks after a '.' or ',').
    void BeginWrapAtSpaces();
    void EndWrapAtSpaces();
    // Records the current ImGui window (between Begin and End) under its title.
    void RecordWindow(const char* title);

    // What this frame showed.
    const std::vector<std::string>& Texts() const { return texts_; }
    const std::vector<std::string>& RedTexts() const { return redTexts_; }
    const std::vector<std::string>& GreenTexts() const { return greenTexts_; }
    const std::vector<std::string>& Widgets() const { return widgets_; }
    const std::vector<DrawnItem>& Drawn() const { return drawn_; }
    bool Shows(const std::string& text) const;
    bool HasWidget(const std::string& label) const;
    // The range a slider was last drawn with (min > max when it never was).
    std::pair<double, double> SliderRangeOf(const std::string& label) const;

    // Scripted input: the widget with this label acts as if the user pressed it
    // (button, radio, checkbox toggle) or set this value (slider, input, combo)
    // the next time it is drawn.
    void Press(const std::string& label) { pendingPresses_[label] = true; }
    void SetValue(const std::string& label, double value) { pendingValues_[label] = value; }
    // The text field with this label takes `text`, as if typed and entered.
    void SetText(const std::string& label, const std::string& text) { pendingTexts_[label] = text; }

  private:
    void Record(const char* kind, const char* label);
    // Acts on a SameLine() before the item about to be drawn, `width` wide
    // (negative: whatever its width).
    void ContinueLine(float width);
    static float ButtonWidth(const char* label);
    // Narrows the next field so that its label, drawn right of it, stays
    // inside the window.
    static void FitLabel(const char* label);
    // `text` with line breaks in place of the spaces where it must wrap.
    std::string BreakAtSpaces(const char* text) const;
    void RecordText(const std::string& text);
    bool TakePress(const char* label);
    bool TakeValue(const char* label, double* out_value);
    // A scripted value, when one waits for this label, overrides what the widget
    // did this frame; returns whether the value changed either way.
    template <typename T>
    bool TakeScriptedValue(const char* label, T* value, bool changedByWidget) {
        double scripted = 0.0;
        if (!TakeValue(label, &scripted)) {
            return changedByWidget;
        }
        *value = static_cast<T>(scripted);
        return true;
    }

    std::vector<std::string> texts_;
    std::vector<std::string> redTexts_;
    std::vector<std::string> greenTexts_;
    std::vector<std::string> widgets_;
    std::vector<DrawnItem> drawn_;
    std::map<std::string, std::pair<double, double>> sliderRanges_;
    std::map<std::string, bool> pendingPresses_;
    std::map<std::string, double> pendingValues_;
    std::map<std::string, std::string> pendingTexts_;
    bool sameLinePending_ = false;
    bool wrapAtSpaces_ = false;
};

}  // namespace KST
