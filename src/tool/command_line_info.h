#pragma once

#include <cstdio>

namespace KST {

// Answers "--help" (or "-h") and "--version": prints the usage or the version to
// `out` and returns true when the arguments after the first ask for either, so
// that the program can exit before anything starts. Every other argument is left
// to the option readers, which ignore what they do not know.
bool PrintCommandLineInformation(int argc, const char* const* argv, std::FILE* out);

}  // namespace KST
