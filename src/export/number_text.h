#pragma once

#include <string>

namespace KST::Export {

// The shortest text that reads back as exactly `value`, always with a decimal
// point ("1.0", "2.5e-05"): YAML 1.1 readers take "1e-05" for a string.
// Non-finite values are written as YAML's ".nan", ".inf" and "-.inf".
std::string NumberText(double value);

// A 32-bit value (a pose, a tangent, a chroma-key range) by the shortest text
// that reads back as that float: 0.031f is "0.031", not its widened
// 0.03099999949336052.
std::string NumberText(float value);

// The double nearest to that shortest text, for writers that take doubles.
double DecimalOf(float value);

}  // namespace KST::Export
