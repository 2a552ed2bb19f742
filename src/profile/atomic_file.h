#pragma once

#include <functional>
#include <string>

namespace KST {

// Replaces the file at `path` with `contents` so that a reader (or the next
// start after a crash or a kill) sees either the old file or the new one, never
// a part: the bytes go to a temporary file in the same folder, which is flushed
// to the disk and then renamed over the target. A symbolic link is followed;
// a device is written in place, and a FIFO, a folder or a socket is refused.
// Temporary files that an interrupted save of the same file left behind are
// removed. False, with `out_error` saying why, when any step fails; the old
// file is then untouched and the temporary file removed.
// `beforeReplace`, when given, runs once the temporary file is complete and
// synced, just before the rename; returning false abandons the write (tests
// use it to stand for a failure or a kill at that point).
bool ReplaceFileAtomically(const std::string& path, const std::string& contents, std::string* out_error,
                           const std::function<bool()>& beforeReplace = nullptr);

}  // namespace KST
