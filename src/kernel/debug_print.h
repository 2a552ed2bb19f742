#pragma once

// The tool's direct diagnostic print: one line "dd/MM HH:mm:ss.mmm {DEBUG}   text",
// written at once on the calling thread to the debugger output and to standard
// output. A message that formats to nothing writes nothing; a line end is added
// unless the message already ends with one.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
