#pragma once

// Opening documents in OpenCV's persistence format safely.
//
// OpenCV's XML reader dereferences null on some malformed documents (a
// declaration cut short after "version=" is enough), and stops at the first
// NUL byte of a text held in memory; its YAML reader aborts on some malformed
// input. Documents from outside are therefore read here first: only
// well-formed XML without NUL bytes reaches OpenCV; anything else is turned
// away with a reason.

#include <opencv2/core.hpp>
#include <string>

namespace KST::Calibration {

// Largest document accepted; settings files and image lists are a few KiB.
inline constexpr size_t kMaxDocumentBytes = 16u << 20;

// Opens a document held in memory. False, with a reason, when it is rejected
// or OpenCV cannot open it.
bool OpenStorageFromText(const std::string& text, cv::FileStorage* out_storage, std::string* out_reason);

// Reads the file and opens it as above.
bool OpenStorageFromFile(const std::string& path, cv::FileStorage* out_storage, std::string* out_reason);

}  // namespace KST::Calibration
