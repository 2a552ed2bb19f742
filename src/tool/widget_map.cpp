#include "tool/widget_map.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace KST {

WidgetMapPublisher WidgetMapPublisher::FromEnvironment() {
    const char* path = std::getenv("CT_WIDGET_MAP");
    return WidgetMapPublisher(path != nullptr ? path : "");
}

void WidgetMapPublisher::Publish(const PanelUi& ui, const ToolData& data, int32_t sampleIndex) {
    if (path.empty()) {
        return;
    }
    std::string text = FormatWidgetMap(ui, data, sampleIndex);
    if (text == lastText) {
        return;
    }
    if (ReplaceFileContents(path, text)) {
        lastText = std::move(text);
    }
}

std::string FormatWidgetMap(const PanelUi& ui, const ToolData& data, int32_t sampleIndex) {
    std::ostringstream out;
    const Rect2i& area = data.view.imageArea;
    out << "page " << data.panel.panelPage << "\n"
        << "mode " << static_cast<int>(data.mode) << "\n"
        << "sample " << sampleIndex << "\n"
        << "image " << data.camera.imageWidth << " " << data.camera.imageHeight << "\n"
        << "client " << data.view.windowWidth << " " << data.view.windowHeight << "\n"
        << "panel " << data.view.panelWidth << " " << data.view.panelHeight << "\n"
        << "scale " << data.view.dpiScale << "\n"
        << "area " << area.x << " " << area.y << " " << area.width << " " << area.height << "\n";
    for (const PanelUi::DrawnItem& item : ui.Drawn()) {
        // Labels are one line each; a line break inside one would split the record.
        std::string label = item.label;
        for (char& c : label) {
            if (c == '\n' || c == '\t') {
                c = ' ';
            }
        }
        out << item.kind << "\t" << std::lround(item.x) << "\t" << std::lround(item.y) << "\t"
            << std::lround(item.width) << "\t" << std::lround(item.height) << "\t" << label << "\n";
    }
    return out.str();
}

bool ReplaceFileContents(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace KST
