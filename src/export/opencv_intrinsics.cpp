/*
 * Writes the intrinsics into an in-memory cv::FileStorage and returns its text. Any cv::Exception
 * that OpenCV throws while writing becomes out_error.
 */
#include "export/opencv_intrinsics.h"

namespace KST::Export {

bool OpenCvIntrinsicsText(const ExportInput& input, StorageSyntax syntax, std::string* out_text,
                          std::string* out_error) {
    const CameraModel& camera = input.profile.camera;
    try {
        // In memory: the name only picks the syntax.
        cv::FileStorage fs(syntax == StorageSyntax::kJson ? ".json" : ".yml",
                           cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
        fs << "camera_name" << input.profile.cameraName;
        fs << "image_width" << camera.imageWidth;
        fs << "image_height" << camera.imageHeight;
        // Written as a string, so a reader can choose cv::fisheye for a four-coefficient model
        // even when the fisheye flag is unset.
        fs << "lens_model" << (IsFisheye(camera) ? "fisheye" : "pinhole");
        fs << "camera_matrix" << camera.cameraMatrix;
        fs << "distortion_coefficients" << camera.distCoeffs;
        // When the calibration produced no quality figures, the key is left out rather than
        // written empty.
        if (input.profile.hasIntrinsicQuality) {
            fs << "avg_reprojection_error" << input.profile.reprojectionErrorPx;
        }
        *out_text = fs.releaseAndGetString();
        return true;
    } catch (const cv::Exception& e) {
        *out_error = e.what();
        return false;
    }
}

}  // namespace KST::Export
