#pragma once

#include <cstdio>

namespace KST {

// Looks at the arguments after the first before anything starts. "--help" (or
// "-h") prints the usage and "--version" the version to `out` (exit code 0);
// an argument that is no option of the tool is named on `err` with the usage
// (exit code 2), so that a mistyped option is not silently ignored. Returns
// true, with the exit code in out_exitCode, when the program is to end here.
bool AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err, int* out_exitCode);

}  // namespace KST
