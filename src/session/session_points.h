#pragma once

// The points file of a session: the image size and, per view, the board
// points found in it (frame pixels, in the order of the board's points).
// The file comes back from the user's disk, or from whoever sent the
// session, so its reader takes nothing on trust.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace KST::Session {

inline constexpr const char* kPointsFileName = "points.xml";
// Limits the reader holds a file to: far above any real session.
inline constexpr size_t kMaxViews = 1000;
inline constexpr size_t kMaxPointsPerView = 200 * 200;
inline constexpr int kMaxImageSide = 8192;

struct SessionPoints {
    cv::Size imageSize;
    std::vector<std::vector<cv::Point2f>> views;
};

// The file's text; every value written so that it reads back exactly.
std::string SessionPointsText(const SessionPoints& points);

// False, with `out_error` naming the key or view and saying what is wrong,
// when the text is no well-formed document, lacks the image size or the
// views, or holds a size outside 1..8192, a view that is not a list of x y
// pairs, a point that is not a finite number, views of differing point
// counts, or more views or points than the limits above.
bool ReadSessionPointsFromText(const std::string& text, SessionPoints* out_points, std::string* out_error);

// A session file's whole text (at most Calibration::kMaxDocumentBytes); false,
// with `out_error` saying why, when it cannot be opened or read or is larger.
bool ReadSessionText(const std::string& path, std::string* out_text, std::string* out_error);

// The same from a file; a file that cannot be read says so.
bool ReadSessionPoints(const std::string& path, SessionPoints* out_points, std::string* out_error);

}  // namespace KST::Session
