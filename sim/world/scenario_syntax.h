#pragma once

// The small part of YAML a scenario may use, checked before any YAML reader
// sees the text. OpenCV's YAML reader can loop for ever on malformed input
// (a stray byte after a version line, broken document markers, ...); on text
// of this shape it only ever moves forward. The subset:
//  - printable ASCII, line ends (\n, or \r\n); no tabs;
//  - first line "%YAML:1.0", optionally "---" as the second;
//  - then blank lines, comment lines ("# ..."), and lines of the form
//      <indent>key:            # comment (optional; opens a block map)
//      <indent>key: value
//      <indent>- value
//    (no comment after a value: OpenCV would read it as part of the value);
//    where key is [A-Za-z_][A-Za-z0-9_]*, and a value is a plain word
//    ([A-Za-z0-9_.+-]+), a "quoted" text without quotes or backslashes in it,
//    or a one-line flow list [a, b] or map { k: v } of values, at most
//    kMaxFlowDepth deep;
//  - indentation by spaces, each line at the depth of an open block or one
//    deeper after "key:", at most kMaxBlockDepth blocks deep, and one block
//    holds either keys or list items.
// The format is described in sim/README.md.

#include <string>

namespace KST {
namespace Sim {

constexpr int kMaxFlowDepth = 8;
constexpr int kMaxBlockDepth = 16;

// True when `text` lies inside the subset; otherwise false, with
// *out_error saying which line breaks it and how.
bool CheckScenarioSyntax(const std::string& text, std::string* out_error);

}  // namespace Sim
}  // namespace KST
