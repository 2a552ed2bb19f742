/*
 * Writes a session's points as an in-memory XML document and reads such a document back, refusing
 * any value outside the header's limits. SessionPointsText emits image_width, image_height and a
 * "views" sequence holding one flat x y list per view. ReadSessionPointsFromText checks the two
 * sides with ReadSide and each view with ReadView, and fills out_points only after the whole
 * document has passed. ReadSessionText loads a file of at most kMaxDocumentBytes, and
 * ReadSessionPoints chains the two functions.
 */
#include "session/session_points.h"

#include <cmath>
#include <cstdio>

#include "calibration/storage_document.h"

namespace KST::Session {
namespace {

bool ReadSide(const cv::FileNode& node, const char* key, int* out_side, std::string* out_error) {
    const cv::FileNode side = node[key];
    // isInt comes first, so a real such as 640.5 or a string is refused rather than truncated. The
    // range check then refuses 0 and anything above kMaxImageSide, such as 8193.
    if (!side.isInt() || static_cast<int>(side) < 1 || static_cast<int>(side) > kMaxImageSide) {
        *out_error = std::string(key) + " is missing or not a whole number in 1.." + std::to_string(kMaxImageSide);
        return false;
    }
    *out_side = static_cast<int>(side);
    return true;
}

bool ReadView(const cv::FileNode& node, size_t index, std::vector<cv::Point2f>* out_view, std::string* out_error) {
    // The index is zero-based and the name is one-based, so the first view is reported as "view
    // 1".
    const std::string name = "view " + std::to_string(index + 1);
    // A view is a flat list alternating x and y. An odd count, such as 5 values, would leave an x
    // without its y.
    if (!node.isSeq() || node.size() == 0 || node.size() % 2 != 0) {
        *out_error = name + " is not a list of x y pairs";
        return false;
    }
    // The count is checked before any value is read, so a list that is too long is refused without
    // filling the buffer. For example, 80002 values are 40001 points, which is over the 40000
    // limit.
    if (node.size() / 2 > kMaxPointsPerView) {
        *out_error = name + " holds more than " + std::to_string(kMaxPointsPerView) + " points";
        return false;
    }
    std::vector<float> values;
    values.reserve(node.size());
    for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it) {
        const cv::FileNode value = *it;
        // Anything that is not a number, such as a string or a map, becomes NaN, so the finiteness
        // check below refuses it along with infinities.
        const double v = value.isReal() || value.isInt() ? static_cast<double>(value) : NAN;
        if (!std::isfinite(v) || std::fabs(v) > 1e6) {
            *out_error = name + " holds a value that is not a finite coordinate";
            return false;
        }
        values.push_back(static_cast<float>(v));
    }
    // out_view is touched only after every value has passed. The even count checked above lets the
    // step of 2 pair all values: [1, 2, 3, 4] becomes (1,2) and (3,4).
    out_view->clear();
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        out_view->emplace_back(values[i], values[i + 1]);
    }
    return true;
}

}  // namespace

std::string SessionPointsText(const SessionPoints& points) {
    cv::FileStorage storage(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    storage << "image_width" << points.imageSize.width << "image_height" << points.imageSize.height;
    storage << "views" << "[";
    for (const std::vector<cv::Point2f>& view : points.views) {
        // "[:" opens an inline sequence, so each view's coordinates are written as one flat list.
        storage << "[:";
        for (const cv::Point2f& p : view) {
            // As doubles: written with 16 digits, a float comes back exactly.
            storage << static_cast<double>(p.x) << static_cast<double>(p.y);
        }
        storage << "]";
    }
    storage << "]";
    return storage.releaseAndGetString();
}

bool ReadSessionPointsFromText(const std::string& text, SessionPoints* out_points, std::string* out_error) {
    cv::FileStorage storage;
    std::string reason;
    if (!Calibration::OpenStorageFromText(text, &storage, &reason)) {
        *out_error = "not a points document: " + reason;
        return false;
    }
    // The points are built in a local, so out_points is left as it was on every failure path.
    SessionPoints points;
    // OpenCV's node accessors can throw cv::Exception on malformed nodes; the throw is turned into
    // an error message here.
    try {
        const cv::FileNode root = storage.root();
        if (!root.isMap()) {
            *out_error = "not a points document: no keys";
            return false;
        }
        if (!ReadSide(root, "image_width", &points.imageSize.width, out_error) ||
            !ReadSide(root, "image_height", &points.imageSize.height, out_error)) {
            return false;
        }
        const cv::FileNode views = root["views"];
        if (!views.isSeq() || views.size() == 0) {
            *out_error = "views is missing or not a list of views";
            return false;
        }
        if (views.size() > kMaxViews) {
            *out_error = "more than " + std::to_string(kMaxViews) + " views";
            return false;
        }
        for (cv::FileNodeIterator it = views.begin(); it != views.end(); ++it) {
            std::vector<cv::Point2f> view;
            if (!ReadView(*it, points.views.size(), &view, out_error)) {
                return false;
            }
            // Every view must match view 1's point count. For example, if view 1 has 54 points and
            // the third view has 53, the message is "view 3 has 53 points, view 1 has 54".
            if (!points.views.empty() && view.size() != points.views.front().size()) {
                *out_error = "view " + std::to_string(points.views.size() + 1) + " has " +
                             std::to_string(view.size()) + " points, view 1 has " +
                             std::to_string(points.views.front().size());
                return false;
            }
            points.views.push_back(std::move(view));
        }
    } catch (const cv::Exception& e) {
        *out_error = std::string("not a points document: ") + e.what();
        return false;
    }
    *out_points = std::move(points);
    return true;
}

bool ReadSessionText(const std::string& path, std::string* out_text, std::string* out_error) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *out_error = "cannot be opened";
        return false;
    }
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, got);
        // The size is checked after each append, so reading stops at most one buffer past the
        // limit.
        if (text.size() > Calibration::kMaxDocumentBytes) {
            std::fclose(file);
            *out_error = "is too large for a session file";
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *out_error = "cannot be read";
        return false;
    }
    *out_text = std::move(text);
    return true;
}

bool ReadSessionPoints(const std::string& path, SessionPoints* out_points, std::string* out_error) {
    std::string text;
    // The parse runs only when the read succeeded, so out_error carries whichever step failed.
    return ReadSessionText(path, &text, out_error) && ReadSessionPointsFromText(text, out_points, out_error);
}

}  // namespace KST::Session
