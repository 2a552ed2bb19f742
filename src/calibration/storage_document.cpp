/*
 * Checks an OpenCV persistence document before FileStorage parses it. Text with a NUL byte, blank
 * text, anything not starting with '<', and XML that tinyxml2 finds malformed are each turned away
 * with a reason. Only then does OpenCV open the text from memory, and its own failures and
 * exceptions also become reasons.
 */
#include "calibration/storage_document.h"

#include <tinyxml2.h>

#include <iterator>

#include "common/regular_file.h"

namespace KST::Calibration {

bool OpenStorageFromText(const std::string& text, cv::FileStorage* out_storage, std::string* out_reason) {
    // A NUL anywhere rejects the document, even at its end.
    if (text.find('\0') != std::string::npos) {
        *out_reason = "the file holds a NUL byte";
        return false;
    }
    // Whitespace-only text counts as empty.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        *out_reason = "the file is empty";
        return false;
    }
    // The reader's YAML and JSON front ends abort the process on some
    // malformed input, so only XML is taken.
    if (text[first] != '<') {
        *out_reason = "the file is not an XML document";
        return false;
    }
    tinyxml2::XMLDocument document;
    // The explicit length makes tinyxml2 parse exactly the text given.
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        *out_reason = std::string("the XML is not well-formed (") + document.ErrorStr() + ")";
        return false;
    }
    // OpenCV errors thrown as cv::Exception are turned into the reason instead of propagating.
    try {
        // MEMORY makes FileStorage read the string as content, not as a file name.
        if (out_storage->open(text, cv::FileStorage::READ | cv::FileStorage::MEMORY)) {
            return true;
        }
        *out_reason = "the format is not recognised";
    } catch (const cv::Exception& error) {
        *out_reason = error.err;
    }
    return false;
}

bool OpenStorageFromFile(const std::string& path, cv::FileStorage* out_storage, std::string* out_reason) {
    std::string text;
    // Reading is capped at kMaxDocumentBytes (16 MiB); a read failure keeps ReadRegularFile's own
    // reason.
    if (!ReadRegularFile(path, kMaxDocumentBytes, &text, out_reason)) {
        return false;
    }
    return OpenStorageFromText(text, out_storage, out_reason);
}

}  // namespace KST::Calibration
