/*
 * Writes floats and doubles as text that YAML reads back as numbers. std::to_chars gives the
 * shortest digits that round-trip, ShortestText adds a missing decimal point, and DecimalOf reads
 * that text back as a double.
 */
#include "export/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace KST::Export {

namespace {

template <typename Real>
std::string ShortestText(Real value) {
    if (std::isnan(value)) {
        return ".nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? ".inf" : "-.inf";
    }
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, result.ptr);
    // Example: 1e-05 has no point, so ".0" goes in before the 'e', giving "1.0e-05"; 3 becomes
    // "3.0".
    if (text.find('.') == std::string::npos) {
        const size_t exponent = text.find('e');
        text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
    }
    return text;
}

}  // namespace

std::string NumberText(double value) { return ShortestText(value); }

std::string NumberText(float value) { return ShortestText(value); }

double DecimalOf(float value) {
    return std::isfinite(value) ? std::strtod(ShortestText(value).c_str(), nullptr) : value;
}

}  // namespace KST::Export
