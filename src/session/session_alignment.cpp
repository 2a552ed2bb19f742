/*
 * Writes a session's alignment as an OpenCV XML document and reads one back with checks on every
 * value. The writer stores image size, carrying device, headset flag and the carrier's pose as a
 * flat list of seven numbers. It stores each point as a flat list of twelve: tracked x y z, image
 * u v, then its device pose. The reader fills a local SessionAlignment through ReadInt,
 * ReadNumbers, ToPose and ReadPoint, and hands it over only once every check has passed, so a
 * failed read leaves the caller's alignment unchanged.
 */
#include "session/session_alignment.h"

#include <cmath>

#include "calibration/storage_document.h"
#include "session/session_points.h"

namespace KST::Session {
namespace {

constexpr int kPoseValues = 7;
// Twelve values: tracked x y z and image u v, then the device pose's seven.
constexpr int kPointValues = 5 + kPoseValues;
constexpr int kMaxAttachedDevice = 15;
constexpr double kMaxImagePixels = 1e6;

void WritePose(cv::FileStorage& storage, const Pose& p) {
    const float values[kPoseValues] = {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w,
                                       p.position.x,    p.position.y,    p.position.z};
    for (float v : values) {
        // As doubles: written with 16 digits, a float comes back exactly.
        storage << static_cast<double>(v);
    }
}

// `count` finite numbers from a sequence node; false when it is anything else.
bool ReadNumbers(const cv::FileNode& node, int count, double* out_values) {
    if (!node.isSeq() || static_cast<int>(node.size()) != count) {
        return false;
    }
    int i = 0;
    for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it, ++i) {
        const cv::FileNode value = *it;
        // Integers count as numbers. A string, map or nested sequence becomes NaN and so fails the
        // finiteness check.
        out_values[i] = value.isReal() || value.isInt() ? static_cast<double>(value) : NAN;
        if (!std::isfinite(out_values[i])) {
            return false;
        }
    }
    return true;
}

// A pose from its seven values; false when the orientation is no rotation or
// the position is out of any room.
bool ToPose(const double* v, Pose* out_pose) {
    const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    // Allows small rounding in stored quaternions: (0, 0, 0, 1.0005) passes and (0, 0, 0, 1.01) is
    // rejected. The accepted quaternion is not renormalised.
    if (std::fabs(norm - 1.0) > 1e-3) {
        return false;
    }
    for (int i = 4; i < kPoseValues; ++i) {
        if (std::fabs(v[i]) > kMaxTrackedMetres) {
            return false;
        }
    }
    out_pose->orientation = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                             static_cast<float>(v[3])};
    out_pose->position = {static_cast<float>(v[4]), static_cast<float>(v[5]), static_cast<float>(v[6])};
    return true;
}

bool ReadInt(const cv::FileNode& root, const char* key, int low, int high, int* out_value, std::string* out_error) {
    const cv::FileNode node = root[key];
    // Only an integer node passes, so a value stored as a real is rejected even when it is whole.
    if (!node.isInt() || static_cast<int>(node) < low || static_cast<int>(node) > high) {
        *out_error = std::string(key) + " is missing or not a whole number in " + std::to_string(low) + ".." +
                     std::to_string(high);
        return false;
    }
    *out_value = static_cast<int>(node);
    return true;
}

bool ReadPoint(const cv::FileNode& node, size_t index, SessionAlignmentPoint* out_point, std::string* out_error) {
    // Points are numbered from 1 in messages, so index 0 is reported as point 1.
    const std::string name = "point " + std::to_string(index + 1);
    double v[kPointValues];
    if (!ReadNumbers(node, kPointValues, v)) {
        *out_error = name + " is not 12 finite numbers";
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(v[i]) > kMaxTrackedMetres) {
            *out_error = name + " lies beyond any tracking space";
            return false;
        }
    }
    // Only the magnitude is checked, so a point slightly outside the frame, or a negative one,
    // still passes.
    if (std::fabs(v[3]) > kMaxImagePixels || std::fabs(v[4]) > kMaxImagePixels) {
        *out_error = name + " has an image point far outside any image";
        return false;
    }
    if (!ToPose(v + 5, &out_point->devicePose)) {
        *out_error = name + " has a device pose that is no pose";
        return false;
    }
    out_point->tracked = cv::Point3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    out_point->image = cv::Point2f(static_cast<float>(v[3]), static_cast<float>(v[4]));
    return true;
}

}  // namespace

std::string SessionAlignmentText(const SessionAlignment& a) {
    // MEMORY mode builds the document in memory; the ".xml" name only selects the XML format, and
    // releaseAndGetString returns the text.
    cv::FileStorage storage(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    storage << "image_width" << a.imageSize.width << "image_height" << a.imageSize.height;
    storage << "attached_device" << a.attachedDevice << "headset_relative" << (a.headsetRelative ? 1 : 0);
    // "[:" opens an inline sequence, so the seven pose values become one list, which ReadNumbers
    // expects back with exactly seven entries.
    storage << "carrier_pose"
            << "[:";
    WritePose(storage, a.carrierPose);
    storage << "]";
    // A sequence of inline sequences, one per point, in the layout ReadPoint reads.
    storage << "points"
            << "[";
    for (const SessionAlignmentPoint& p : a.points) {
        storage << "[:" << static_cast<double>(p.tracked.x) << static_cast<double>(p.tracked.y)
                << static_cast<double>(p.tracked.z) << static_cast<double>(p.image.x) << static_cast<double>(p.image.y);
        WritePose(storage, p.devicePose);
        storage << "]";
    }
    storage << "]";
    return storage.releaseAndGetString();
}

bool ReadSessionAlignmentFromText(const std::string& text, SessionAlignment* out_alignment, std::string* out_error) {
    cv::FileStorage storage;
    std::string reason;
    if (!Calibration::OpenStorageFromText(text, &storage, &reason)) {
        *out_error = "not an alignment document: " + reason;
        return false;
    }
    SessionAlignment a;
    // Node access and conversion can throw cv::Exception on malformed content, which is turned
    // into an ordinary error message below.
    try {
        const cv::FileNode root = storage.root();
        if (!root.isMap()) {
            *out_error = "not an alignment document: no keys";
            return false;
        }
        int headsetRelative = 0;
        // Checked in this order and stopped at the first failure, so out_error names the first bad
        // key.
        if (!ReadInt(root, "image_width", 1, kMaxImageSide, &a.imageSize.width, out_error) ||
            !ReadInt(root, "image_height", 1, kMaxImageSide, &a.imageSize.height, out_error) ||
            !ReadInt(root, "attached_device", 0, kMaxAttachedDevice, &a.attachedDevice, out_error) ||
            !ReadInt(root, "headset_relative", 0, 1, &headsetRelative, out_error)) {
            return false;
        }
        a.headsetRelative = headsetRelative == 1;
        double pose[kPoseValues];
        if (!ReadNumbers(root["carrier_pose"], kPoseValues, pose) || !ToPose(pose, &a.carrierPose)) {
            *out_error = "carrier_pose is missing or no pose";
            return false;
        }
        const cv::FileNode points = root["points"];
        if (!points.isSeq() || points.size() == 0) {
            *out_error = "points is missing or not a list of points";
            return false;
        }
        // The count is checked before any point is parsed, so an oversized list is refused without
        // reading its points.
        if (points.size() > kMaxAlignmentPoints) {
            *out_error = "more than " + std::to_string(kMaxAlignmentPoints) + " points";
            return false;
        }
        for (cv::FileNodeIterator it = points.begin(); it != points.end(); ++it) {
            SessionAlignmentPoint point;
            // a.points.size() is the number of points read so far, which is this point's
            // zero-based index.
            if (!ReadPoint(*it, a.points.size(), &point, out_error)) {
                return false;
            }
            a.points.push_back(point);
        }
    } catch (const cv::Exception& e) {
        *out_error = std::string("not an alignment document: ") + e.what();
        return false;
    }
    *out_alignment = std::move(a);
    return true;
}

bool ReadSessionAlignment(const std::string& path, SessionAlignment* out_alignment, std::string* out_error) {
    std::string text;
    // Parsing runs only once the file's text has been read, and either step's message reaches
    // out_error.
    return ReadSessionText(path, &text, out_error) && ReadSessionAlignmentFromText(text, out_alignment, out_error);
}

}  // namespace KST::Session
