#include "sim/imaging/synthetic_imager.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace KST::SimImaging {
namespace {

// White border around the printed pattern, in point spacings.
constexpr double kMarginUnits = 1.0;
constexpr double kCircleRadiusSymmetric = 0.3;
constexpr double kCircleRadiusAsymmetric = 0.35;
// Map value for pixels that see no board: far outside every texture.
constexpr float kOutside = -1.0e6f;
constexpr double kTexelsPerPixel = 3.0;
constexpr int kRayGridStep = 4;
constexpr int kNoiseMargin = 64;
// Width of the texture's low-pass filter in image pixels: enough to remove
// the sampling beat between texels and pixels, little enough to keep edges crisp.
constexpr double kPrefilterSigmaPixels = 0.5;

BoardExtent ExtentOf(const BoardSpec& board) {
    const double w = board.pointsPerRow;
    const double h = board.rows;
    switch (board.type) {
        case BoardType::Chessboard:
            // Squares surround the inner corners: one more column and row of squares.
            return {-1.0 - kMarginUnits, -1.0 - kMarginUnits, w + kMarginUnits, h + kMarginUnits};
        case BoardType::CirclesGrid:
            return {-kMarginUnits, -kMarginUnits, w - 1.0 + kMarginUnits, h - 1.0 + kMarginUnits};
        case BoardType::AsymmetricCirclesGrid:
            return {-kMarginUnits, -kMarginUnits, 2.0 * (w - 1.0) + 1.0 + kMarginUnits, h - 1.0 + kMarginUnits};
    }
    return {0, 0, 0, 0};
}

// The finest texture drawn: texels per point spacing.
constexpr int kMaxTexelsPerUnit = 256;
// The longest side of a texture. A board of many points would otherwise be
// drawn at the finest texels per spacing into a texture of gigabytes; such a
// board is drawn coarser instead.
constexpr double kMaxTextureSide = 4096.0;

// The finest texels per spacing a board of this extent is drawn with.
int FinestTexelsPerUnit(const BoardExtent& extent) {
    const double longest = std::max(extent.maxX - extent.minX, extent.maxY - extent.minY);
    const double fit = longest > 0.0 ? std::floor(kMaxTextureSide / longest) : kMaxTexelsPerUnit;
    return static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(kMaxTexelsPerUnit)));
}

cv::Size TextureSize(const BoardExtent& extent, int texelsPerUnit) {
    return {static_cast<int>(std::ceil((extent.maxX - extent.minX) * texelsPerUnit)),
            static_cast<int>(std::ceil((extent.maxY - extent.minY) * texelsPerUnit))};
}

// Draws the board in grey levels into `texture` (TextureSize texels) with
// `texelsPerUnit` texels per point spacing. Texel (i, j) covers board units
// [minX + j / tpu, minX + (j + 1) / tpu).
void DrawBoardTexture(const BoardSpec& board, const BoardExtent& extent, int texelsPerUnit, cv::Mat texture) {
    const double tpu = texelsPerUnit;
    texture.setTo(cv::Scalar(255));
    const cv::Scalar black(0);
    if (board.type == BoardType::Chessboard) {
        for (int r = 0; r <= board.rows; ++r) {
            for (int c = 0; c <= board.pointsPerRow; ++c) {
                if ((r + c) % 2 != 0) {
                    continue;
                }
                const int x0 = static_cast<int>(std::lround((c - 1 - extent.minX) * tpu));
                const int y0 = static_cast<int>(std::lround((r - 1 - extent.minY) * tpu));
                cv::rectangle(texture, cv::Rect(x0, y0, texelsPerUnit, texelsPerUnit), black, cv::FILLED);
            }
        }
        return;
    }
    const bool asymmetric = board.type == BoardType::AsymmetricCirclesGrid;
    const double radius = (asymmetric ? kCircleRadiusAsymmetric : kCircleRadiusSymmetric) * tpu;
    constexpr int kShift = 8;
    const double scale = 1 << kShift;
    for (int i = 0; i < board.rows; ++i) {
        for (int j = 0; j < board.pointsPerRow; ++j) {
            const double x = asymmetric ? 2 * j + i % 2 : j;
            // Texel centres sit at half-integers, so a board point maps to (x - minX) * tpu - 0.5.
            const cv::Point centre(static_cast<int>(std::lround(((x - extent.minX) * tpu - 0.5) * scale)),
                                   static_cast<int>(std::lround(((i - extent.minY) * tpu - 0.5) * scale)));
            cv::circle(texture, centre, static_cast<int>(std::lround(radius * scale)), black, cv::FILLED, cv::LINE_AA,
                       kShift);
        }
    }
}

cv::Mat DistortionOf(const CameraModel& camera) {
    return camera.distortion.empty() ? cv::Mat() : cv::Mat(camera.distortion, true);
}

// The stored noise field's standard deviation; frames scale it to their own.
constexpr double kNoiseFieldSigma = 16.0;

// Texture resolution: a few texels per image pixel the board covers. The
// texture is then low-passed to about one image pixel (see Render), so that
// bilinear sampling neither aliases the square edges nor shifts them.
int TexelsPerUnitFor(const CameraModel& camera, const BoardSpec& board, const BoardExtent& extent,
                     const BoardPose& pose, double* out_texelsPerPixel) {
    const int finest = FinestTexelsPerUnit(extent);
    const std::vector<cv::Point3f> probe{{0, 0, 0}, {board.spacing, 0, 0}, {0, board.spacing, 0}};
    const std::vector<cv::Point2f> image = ProjectPoints(camera, pose, probe);
    const double px = std::max(cv::norm(image[1] - image[0]), cv::norm(image[2] - image[0]));
    if (!std::isfinite(px) || px <= 0.0) {
        *out_texelsPerPixel = 1.0;
        return std::min(16, finest);
    }
    const double wanted = std::min(std::ceil(px * kTexelsPerPixel), static_cast<double>(kMaxTexelsPerUnit));
    const int tpu = std::clamp(static_cast<int>(wanted), std::min(8, finest), finest);
    *out_texelsPerPixel = tpu / px;
    return tpu;
}

}  // namespace

std::vector<cv::Point3f> BoardPoints(const BoardSpec& board) {
    std::vector<cv::Point3f> points;
    points.reserve(static_cast<size_t>(std::max(0, board.pointsPerRow * board.rows)));
    const bool asymmetric = board.type == BoardType::AsymmetricCirclesGrid;
    for (int i = 0; i < board.rows; ++i) {
        for (int j = 0; j < board.pointsPerRow; ++j) {
            const float x = asymmetric ? static_cast<float>(2 * j + i % 2) : static_cast<float>(j);
            points.emplace_back(x * board.spacing, static_cast<float>(i) * board.spacing, 0.0f);
        }
    }
    return points;
}

std::vector<cv::Point2f> ProjectPoints(const CameraModel& camera, const BoardPose& pose,
                                       const std::vector<cv::Point3f>& points) {
    std::vector<cv::Point2f> image;
    if (points.empty()) {
        return image;
    }
    const cv::Mat k(camera.Matrix());
    if (camera.model == LensModel::Fisheye) {
        cv::Mat d = camera.distortion.empty() ? cv::Mat::zeros(4, 1, CV_64F) : DistortionOf(camera);
        cv::fisheye::projectPoints(points, image, pose.rvec, pose.tvec, k, d);
    } else {
        cv::projectPoints(points, pose.rvec, pose.tvec, k, DistortionOf(camera), image);
    }
    return image;
}

SyntheticImager::SyntheticImager(const CameraModel& camera, cv::Size imageSize)
    : camera_(camera), imageSize_(imageSize) {
    // Undistort a coarse grid of pixel positions once and interpolate between
    // them: the lens model is smooth, so at this spacing the interpolation
    // error stays far below a thousandth of a pixel.
    const int gridCols = (imageSize.width - 1) / kRayGridStep + 2;
    const int gridRows = (imageSize.height - 1) / kRayGridStep + 2;
    std::vector<cv::Point2f> pixels;
    pixels.reserve(static_cast<size_t>(gridCols * gridRows));
    for (int gy = 0; gy < gridRows; ++gy) {
        for (int gx = 0; gx < gridCols; ++gx) {
            pixels.emplace_back(static_cast<float>(gx * kRayGridStep), static_cast<float>(gy * kRayGridStep));
        }
    }
    std::vector<cv::Point2f> grid;
    const cv::Mat k(camera.Matrix());
    if (camera.model == LensModel::Fisheye) {
        cv::Mat d = camera.distortion.empty() ? cv::Mat::zeros(4, 1, CV_64F) : DistortionOf(camera);
        cv::fisheye::undistortPoints(pixels, grid, k, d);
    } else {
        cv::undistortPoints(pixels, grid, k, DistortionOf(camera), cv::noArray(), cv::noArray(),
                            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 1e-9));
    }
    rays_.create(imageSize, CV_32FC2);
    for (int y = 0; y < imageSize.height; ++y) {
        const int gy = y / kRayGridStep;
        const float fy = static_cast<float>(y - gy * kRayGridStep) / kRayGridStep;
        cv::Vec2f* row = rays_.ptr<cv::Vec2f>(y);
        for (int x = 0; x < imageSize.width; ++x) {
            const int gx = x / kRayGridStep;
            const float fx = static_cast<float>(x - gx * kRayGridStep) / kRayGridStep;
            const cv::Point2f& a = grid[static_cast<size_t>(gy * gridCols + gx)];
            const cv::Point2f& b = grid[static_cast<size_t>(gy * gridCols + gx + 1)];
            const cv::Point2f& c = grid[static_cast<size_t>((gy + 1) * gridCols + gx)];
            const cv::Point2f& d = grid[static_cast<size_t>((gy + 1) * gridCols + gx + 1)];
            const cv::Point2f top = a + (b - a) * fx;
            const cv::Point2f bottom = c + (d - c) * fx;
            const cv::Point2f ray = top + (bottom - top) * fy;
            row[x] = cv::Vec2f(ray.x, ray.y);
        }
    }
    // One noise field, larger than a frame; each frame adds a window of it at
    // an offset drawn from its seed, which is far cheaper than fresh noise.
    noiseField_.create(imageSize.height + kNoiseMargin, imageSize.width + kNoiseMargin, CV_16SC3);
    cv::RNG rng(0x5eed);
    rng.fill(noiseField_, cv::RNG::NORMAL, 0.0, kNoiseFieldSigma);
}

cv::Mat SyntheticImager::BoardTexture(const BoardSpec& board, const BoardExtent& extent, int texelsPerUnit,
                                      double texelsPerPixel) const {
    // A board held still is rendered with the same texture frame after frame.
    const double sigma = texelsPerPixel > 1.0 ? std::round(kPrefilterSigmaPixels * texelsPerPixel * 8.0) / 8.0 : 0.0;
    std::lock_guard<std::mutex> lock(textureMutex_);
    if (!cachedTexture_.empty() && cachedBoard_.type == board.type && cachedBoard_.pointsPerRow == board.pointsPerRow &&
        cachedBoard_.rows == board.rows && cachedTexelsPerUnit_ == texelsPerUnit && cachedSigma_ == sigma) {
        return cachedTexture_;
    }
    // A board moved nearer or further needs a texture of another size, drawn
    // before the camera's next frame: cheaply, in one channel (the board is
    // black and white) and into memory that is already the process's, sized
    // for the finest texture the board can need. Fresh pages cost far more
    // than drawing on a busy machine. A frame still reading the old texture
    // keeps its memory; the next is drawn into memory of its own.
    cachedTexture_.release();
    const cv::Size size = TextureSize(extent, texelsPerUnit);
    if (textureStore_.empty() || textureStore_.u->refcount > 1 || textureStore_.cols < size.width ||
        textureStore_.rows < size.height) {
        const cv::Size finest = TextureSize(extent, FinestTexelsPerUnit(extent));
        const cv::Size store(std::max(finest.width, size.width), std::max(finest.height, size.height));
        greyStore_.create(store, CV_8UC1);
        textureStore_ = cv::Mat(store, CV_8UC3);
    }
    cv::Mat grey = greyStore_(cv::Rect(cv::Point(), size));
    DrawBoardTexture(board, extent, texelsPerUnit, grey);
    if (sigma > 0.0) {
        // Isolated: the store's texels beyond this texture are not its border.
        cv::GaussianBlur(grey, grey, cv::Size(0, 0), sigma, 0.0, cv::BORDER_DEFAULT | cv::BORDER_ISOLATED);
    }
    cv::Mat texture = textureStore_(cv::Rect(cv::Point(), size));
    cv::cvtColor(grey, texture, cv::COLOR_GRAY2BGR);
    cachedTexture_ = texture;
    cachedBoard_ = board;
    cachedTexelsPerUnit_ = texelsPerUnit;
    cachedSigma_ = sigma;
    return texture;
}

size_t SyntheticImager::TextureBytes() const {
    std::lock_guard<std::mutex> lock(textureMutex_);
    return greyStore_.total() * greyStore_.elemSize() + textureStore_.total() * textureStore_.elemSize();
}

cv::Rect SyntheticImager::BoardArea(const BoardSpec& board, const BoardExtent& extent, const BoardPose& pose) const {
    const cv::Rect whole(cv::Point(0, 0), imageSize_);
    // The printed area's outline, densely enough that lens distortion cannot
    // bow an edge far past the sampled points.
    constexpr int kPerSide = 24;
    std::vector<cv::Point3f> outline;
    for (int i = 0; i <= kPerSide; ++i) {
        const double f = static_cast<double>(i) / kPerSide;
        const double x = extent.minX + f * (extent.maxX - extent.minX);
        const double y = extent.minY + f * (extent.maxY - extent.minY);
        for (const cv::Point2d& p : {cv::Point2d(x, extent.minY), cv::Point2d(x, extent.maxY),
                                     cv::Point2d(extent.minX, y), cv::Point2d(extent.maxX, y)}) {
            outline.emplace_back(static_cast<float>(p.x * board.spacing), static_cast<float>(p.y * board.spacing),
                                 0.0f);
        }
    }
    cv::Matx33d rotation;
    cv::Rodrigues(pose.rvec, rotation);
    for (const cv::Point3f& p : outline) {
        const cv::Vec3d c = rotation * cv::Vec3d(p.x, p.y, p.z) + pose.tvec;
        if (c[2] <= 1e-6) {
            return whole;  // partly behind the camera: no outline to trust
        }
    }
    const std::vector<cv::Point2f> image = ProjectPoints(camera_, pose, outline);
    cv::Rect2f bounds = cv::boundingRect(image);
    constexpr float kMargin = 4.0f;
    const cv::Rect area(
        cv::Point(static_cast<int>(std::floor(bounds.x - kMargin)), static_cast<int>(std::floor(bounds.y - kMargin))),
        cv::Point(static_cast<int>(std::ceil(bounds.x + bounds.width + kMargin)),
                  static_cast<int>(std::ceil(bounds.y + bounds.height + kMargin))));
    const cv::Rect clipped = area & whole;
    return clipped.area() > 0 ? clipped : cv::Rect(0, 0, 1, 1);
}

void SyntheticImager::Render(const BoardSpec& board, const BoardPose& pose, const ImagingOptions& options,
                             cv::Mat* out_image) const {
    if (!options.background.empty() && options.background.size() == imageSize_ &&
        options.background.type() == CV_8UC3) {
        options.background.copyTo(*out_image);
    } else {
        out_image->create(imageSize_, CV_8UC3);
        out_image->setTo(options.backgroundColor);
    }

    const BoardExtent extent = ExtentOf(board);
    double texelsPerPixel = 1.0;
    const int tpu = TexelsPerUnitFor(camera_, board, extent, pose, &texelsPerPixel);
    const cv::Mat texture = BoardTexture(board, extent, tpu, texelsPerPixel);

    // Plane of the board in camera coordinates: points R (X, Y, 0) + t. The ray
    // d = (x, y, 1) through a pixel meets it at depth lambda = n.t / n.d, at
    // board coordinates X = r1.(lambda d - t), Y = r2.(lambda d - t).
    cv::Matx33d rotation;
    cv::Rodrigues(pose.rvec, rotation);
    const cv::Vec3d r1(rotation(0, 0), rotation(1, 0), rotation(2, 0));
    const cv::Vec3d r2(rotation(0, 1), rotation(1, 1), rotation(2, 1));
    const cv::Vec3d n(rotation(0, 2), rotation(1, 2), rotation(2, 2));
    const double nt = n.dot(pose.tvec);
    // Texel coordinates directly: u = su * lambda (r1.d) + ou, likewise v.
    const double scale = tpu / board.spacing;
    const float su = static_cast<float>(scale), sv = static_cast<float>(scale);
    const float ou = static_cast<float>(-scale * r1.dot(pose.tvec) - extent.minX * tpu - 0.5);
    const float ov = static_cast<float>(-scale * r2.dot(pose.tvec) - extent.minY * tpu - 0.5);
    const cv::Vec3f n32(n), r132(r1), r232(r2);
    const float nt32 = static_cast<float>(nt);

    // Only the pixels around the board's outline can see it.
    const cv::Rect area = BoardArea(board, extent, pose);
    cv::Mat mapX(area.size(), CV_32F);
    cv::Mat mapY(area.size(), CV_32F);
    cv::parallel_for_(cv::Range(0, area.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec2f* ray = rays_.ptr<cv::Vec2f>(y + area.y) + area.x;
            float* mx = mapX.ptr<float>(y);
            float* my = mapY.ptr<float>(y);
            for (int x = 0; x < area.width; ++x) {
                const float dx = ray[x][0], dy = ray[x][1];
                const float denom = n32[0] * dx + n32[1] * dy + n32[2];
                const float lambda = denom != 0.0f ? nt32 / denom : -1.0f;
                if (!(lambda > 0.0f)) {
                    mx[x] = my[x] = kOutside;
                    continue;
                }
                mx[x] = su * lambda * (r132[0] * dx + r132[1] * dy + r132[2]) + ou;
                my[x] = sv * lambda * (r232[0] * dx + r232[1] * dy + r232[2]) + ov;
            }
        }
    });
    cv::Mat target = (*out_image)(area);
    cv::remap(texture, target, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

    if (options.noiseSigma > 0.0) {
        cv::RNG rng(options.noiseSeed);
        const cv::Rect window(rng.uniform(0, kNoiseMargin), rng.uniform(0, kNoiseMargin), imageSize_.width,
                              imageSize_.height);
        cv::Mat sum;
        out_image->convertTo(sum, CV_16SC3);
        cv::scaleAdd(noiseField_(window), options.noiseSigma / kNoiseFieldSigma, sum, sum);
        sum.convertTo(*out_image, CV_8UC3);
    }
}

cv::Mat MakeClutterImage(cv::Size size, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat image(size, CV_8UC3);
    rng.fill(image, cv::RNG::UNIFORM, 60, 200);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 3.0);
    const int blobs = size.area() / 600;
    for (int i = 0; i < blobs; ++i) {
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Size axes(rng.uniform(3, 18), rng.uniform(3, 18));
        const int shade = rng.uniform(0, 2) == 0 ? rng.uniform(0, 50) : rng.uniform(205, 256);
        cv::ellipse(image, centre, axes, rng.uniform(0.0, 180.0), 0, 360, cv::Scalar::all(shade), cv::FILLED);
    }
    return image;
}

}  // namespace KST::SimImaging
