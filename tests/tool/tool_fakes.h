#pragma once

// Scripted stand-ins for the parts around CameraTool: a platform without a
// window, a renderer that records what it is asked to draw, video devices
// behind capture's device interface, runtime and headset back-ends whose
// answers a test sets, and a board search that sees a board through a known
// lens. The calibration engines and the capture code are the real ones.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "calibration/board_search.h"
#include "capture/device_catalog.h"
#include "capture/video_device.h"
#include "platform/file_dialog.h"
#include "platform/platform_core.h"
#include "tool/camera_tool.h"
#include "tool/runtime_api.h"
#include "tool/tool_backends.h"
#include "tool/view_renderer.h"

namespace KST::testing {

class FakeRenderer : public ViewRenderer {
  public:
    void SetBackBufferSize(int32_t width, int32_t height) override {
        clientWidth = width;
        clientHeight = height;
    }
    void BeginFrame(const Rect2i& imageArea, bool clearDepth) override {
        ++framesBegun;
        lastKeptArea = imageArea;
        lastClearedDepth = clearDepth;
    }
    bool HasCameraTexture() const override { return hasTexture; }
    bool CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) override {
        ++textureCreates;
        hasTexture = true;
        Store(pixels, width, height);
        return true;
    }
    void UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) override {
        ++textureUpdates;
        Store(pixels, width, height);
    }
    // Fresh upload memory holds anything: it starts as a pattern the fill must
    // overwrite.
    bool FillCameraTexture(int32_t width, int32_t height, const TextureFill& fill) override {
        ++(hasTexture ? textureUpdates : textureCreates);
        hasTexture = true;
        lastPixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0xCD);
        fill(lastPixels.data(), width * 4);
        return true;
    }
    void ReleaseCameraTexture() override { hasTexture = false; }
    void DrawCameraTexture(const Rect2i& area) override {
        ++imageDraws;
        lastArea = area;
    }
    void RenderPanel(ImDrawData*) override {}
    void Present() override { ++framesPresented; }

    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    int framesBegun = 0;
    int framesPresented = 0;
    int textureCreates = 0;
    int textureUpdates = 0;
    int imageDraws = 0;
    bool hasTexture = false;
    Rect2i lastArea{0, 0, 0, 0};
    Rect2i lastKeptArea{0, 0, 0, 0};
    bool lastClearedDepth = false;
    std::vector<uint8_t> lastPixels;

  private:
    void Store(const uint8_t* pixels, int32_t width, int32_t height) {
        lastPixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    }
};

class FakePlatform : public KstPlatform::PlatformCore {
  public:
    explicit FakePlatform(KstPlatform::Application* app) : PlatformCore(app) {}

    SDL_Window* CreateAppWindow(int32_t width, int32_t height) override {
        createdWidth = width;
        createdHeight = height;
        clientWidth = width;
        clientHeight = height;
        return windowCreationFails ? nullptr : reinterpret_cast<SDL_Window*>(&windowToken);
    }
    void DestroyAppWindow() override {}
    void ShowAppWindow(bool) override {}
    // No device: the tool draws on the recording renderer the harness gives it.
    Ptr<Render::RenderDevice> CreateRenderDevice(void*, const Render::RendererFactory*, const char* name,
                                                 const Render::RendererParams&, const uint64_t*) override {
        rendererName = name;
        return nullptr;
    }
    void GetClientSize(int32_t* out_width, int32_t* out_height) const override {
        *out_width = clientWidth;
        *out_height = clientHeight;
    }
    void ResizeWindow(int32_t width, int32_t height) override {
        clientWidth = width;
        clientHeight = height;
    }
    void SetTitle(const std::string& text) override { title = text; }
    bool GetDisplayDpi(float* out_horizontal, float* out_vertical) const override {
        if (dpiX <= 0.0f) {
            return false;
        }
        *out_horizontal = dpiX;
        *out_vertical = dpiY;
        return true;
    }
    bool GetScreenSize(int32_t* out_width, int32_t* out_height) const override {
        *out_width = screenWidth;
        *out_height = screenHeight;
        return true;
    }

    float dpiX = 0.0f;
    float dpiY = 0.0f;
    int32_t screenWidth = 2560;
    int32_t screenHeight = 1440;
    bool windowCreationFails = false;
    int32_t createdWidth = 0;
    int32_t createdHeight = 0;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    std::string title;
    std::string rendererName;

  protected:
    bool PumpOneEvent() override { return false; }
    bool IsMinimised() const override { return false; }

  private:
    int windowToken = 0;
};

class FakeRuntime : public RuntimeApi {
  public:
    int32_t Initialize(uint32_t flags, uint32_t minor, RuntimeLogCallback, uintptr_t, uint32_t) override {
        initFlags = flags;
        initMinor = minor;
        if (initializeResult != 0) {
            lastCode = initializeResult;
            lastText = "runtime refused";
        }
        return initializeResult;
    }
    void Shutdown() override { ++shutdowns; }
    void GetLastErrorInfo(int32_t* out_code, std::string* out_text) override {
        *out_code = lastCode;
        *out_text = lastText;
    }
    int32_t Create(void** out_session, const void** out_adapter) override {
        if (createResult != 0) {
            return createResult;
        }
        *out_session = &sessionToken;
        *out_adapter = nullptr;
        return 0;
    }
    void Destroy(void*) override { ++destroys; }
    std::string GetHmdProductName(void*) override { return productName; }
    int32_t ConfigureTracking(void*, uint32_t supported, uint32_t) override {
        trackingCaps = supported;
        return 0;
    }
    int32_t SetTrackingOriginType(void*, int32_t origin) override {
        originType = origin;
        return 0;
    }
    double GetTimeInSeconds() override { return clock; }
    int32_t TraceMessage(int32_t, const char* text) override {
        traces.emplace_back(text);
        return -1;
    }
    int32_t SetExternalCameraProperties(void*, const char* name, const ExternalCameraIntrinsics* intrinsics,
                                        const ExternalCameraExtrinsics* extrinsics) override {
        ExternalCameraRecord record{};
        std::strncpy(record.name, name, sizeof(record.name) - 1);
        record.intrinsics = *intrinsics;
        record.extrinsics = *extrinsics;
        if (alterStoredLatency) {
            record.extrinsics.additionalLatencySeconds += 0.001;
        }
        stored.push_back(record);
        return 0;
    }
    int32_t GetExternalCameras(void*, ExternalCameraRecord* out_cameras, uint32_t* inout_count) override {
        if (listResult != 0) {
            return listResult;
        }
        const uint32_t n = std::min<uint32_t>(*inout_count, static_cast<uint32_t>(stored.size()));
        for (uint32_t i = 0; i < n; ++i) {
            out_cameras[i] = stored[i];
        }
        *inout_count = n;
        return 0;
    }
    void ReadTracking(void*, Calibration::RuntimeTracking* out_tracking,
                      Calibration::ControllerButtons* io_buttons) override {
        *out_tracking = tracking;
        io_buttons->readOk = true;
        io_buttons->buttons = buttons;
        io_buttons->leftConnected = (tracking.connectedControllers & Calibration::LeftHandController) != 0;
        io_buttons->rightConnected = (tracking.connectedControllers & Calibration::RightHandController) != 0;
    }
    bool QuitRequested(void*) override {
        ++quitPolls;
        return tracking.quitRequested;
    }

    int32_t initializeResult = 0;
    int32_t createResult = 0;
    int32_t listResult = 0;
    bool alterStoredLatency = false;
    Calibration::RuntimeTracking tracking;
    uint32_t buttons = 0;
    std::string productName = "Test Headset";
    double clock = 12.5;
    int32_t lastCode = -1004;
    std::string lastText = "kst_Initialize never called";
    uint32_t initFlags = 0;
    uint32_t initMinor = 99;
    uint32_t trackingCaps = 0;
    int32_t originType = -1;
    int shutdowns = 0;
    int destroys = 0;
    int quitPolls = 0;
    std::vector<std::string> traces;
    std::vector<ExternalCameraRecord> stored;

  private:
    int sessionToken = 0;
};

// Cameras behind the capture subsystem's own device interface: the listed
// devices open as video devices whose frames the test hands over; the tool
// drives the real capture code in front of them. A device named "ZED" opens
// through the stereo SDK (the build's stand-in) instead.
class FakeCameras {
  public:
    struct Device {
        std::string name;
        std::string path;
    };

    // The catalog the tool lists: the devices as they are when it lists them.
    DeviceCatalogFactory Catalog() {
        return [this](const std::vector<std::string>&) {
            auto catalog = std::make_shared<DeviceCatalog>();
            catalog->AddProvider(std::make_unique<Provider>(this));
            return catalog;
        };
    }

    // Hands the next frame, else the live picture, to the open device, as
    // its streaming thread would; nothing while no device streams.
    void Deliver() {
        std::lock_guard<std::mutex> hold(lock_);
        const cv::Mat frame = nextFrame.empty() ? liveFrame : nextFrame;
        if (sink_ == nullptr || frame.empty()) {
            return;
        }
        if (frame.cols != width_ || frame.rows != height_ || frame.type() != CV_8UC3) {
            ADD_FAILURE() << "a " << frame.cols << "x" << frame.rows << " frame for a " << width_ << "x" << height_
                          << " device";
            return;
        }
        const cv::Mat rows = frame.isContinuous() ? frame : frame.clone();
        sink_->OnSample(rows.data, rows.total() * rows.elemSize(), rows.step[0], std::chrono::steady_clock::now());
        ++framesDelivered;
        nextFrame.release();
    }
    bool Streaming() const {
        std::lock_guard<std::mutex> hold(lock_);
        return sink_ != nullptr;
    }

    std::vector<Device> devices;
    bool openSucceeds = true;
    // Opens (device set-ups) and control listings (the settings window) seen.
    std::atomic<int> opens{0};
    std::atomic<int> controlListings{0};
    uint64_t framesDelivered = 0;
    // The next frame, delivered once; else the live picture, on every delivery.
    cv::Mat nextFrame;
    cv::Mat liveFrame;
    // Runs in the device's set-up, on the thread that opens it (a slow device).
    std::function<void()> whileOpening;

  private:
    class Video : public VideoDevice {
      public:
        explicit Video(FakeCameras* cameras) : cameras_(cameras) {}
        ~Video() override { Stop(); }
        bool Setup(int32_t wantedWidth, int32_t wantedHeight) override {
            if (cameras_->whileOpening) {
                cameras_->whileOpening();
            }
            ++cameras_->opens;
            width_ = wantedWidth;
            height_ = wantedHeight;
            return cameras_->openSucceeds;
        }
        bool Start(FrameSink* sink) override {
            std::lock_guard<std::mutex> hold(cameras_->lock_);
            cameras_->sink_ = sink;
            cameras_->width_ = width_;
            cameras_->height_ = height_;
            started_ = true;
            return true;
        }
        void Stop() override {
            if (started_) {
                std::lock_guard<std::mutex> hold(cameras_->lock_);
                cameras_->sink_ = nullptr;
                started_ = false;
            }
        }
        int32_t width() const override { return width_; }
        int32_t height() const override { return height_; }
        bool ListControls(std::vector<CameraControl>* out_controls) override {
            ++cameras_->controlListings;
            out_controls->clear();
            return true;
        }

      private:
        FakeCameras* cameras_;
        int32_t width_ = 0;
        int32_t height_ = 0;
        bool started_ = false;
    };

    class Provider : public DeviceProvider {
      public:
        explicit Provider(FakeCameras* cameras) : cameras_(cameras) {}
        void Enumerate(std::vector<DeviceEntry>* out_entries) override {
            for (const Device& device : cameras_->devices) {
                DeviceEntry entry{device.name, device.path, nullptr};
                if (device.name != "ZED") {
                    FakeCameras* cameras = cameras_;
                    entry.create = [cameras] { return std::make_unique<Video>(cameras); };
                }
                out_entries->push_back(entry);
            }
        }

      private:
        FakeCameras* cameras_;
    };

    mutable std::mutex lock_;
    FrameSink* sink_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// The board search of a camera that looks at a 9x6 board placed in each guide
// rectangle: the corners are the board projected through a known lens, at
// about half the rectangle's width (found, but taken only on a button) and
// tilted differently in each rectangle, so that a calibration from them
// recovers the lens. One view can be displaced to stand out from the rest.
class ProjectedBoardSearch : public Calibration::BoardSearch {
  public:
    void Submit(const Calibration::BoardSearchRequest& request) override {
        cv::Size whole;
        cv::Point offset;
        request.image.locateROI(whole, offset);
        result_ = Calibration::BoardSearchResult{};
        result_.key = request.key;
        result_.frameTime = request.frameTime;
        result_.found = findsBoard;
        if (findsBoard) {
            Project(cv::Rect(offset, request.image.size()), request.boardSize, &result_.corners);
            for (cv::Point2f& corner : result_.corners) {
                corner -= cv::Point2f(offset);
            }
        }
        hasResult_ = true;
    }
    bool TakeResult(Calibration::BoardSearchResult* out_result) override {
        if (!hasResult_) {
            return false;
        }
        *out_result = result_;
        hasResult_ = false;
        return true;
    }

    // The lens the frames are seen through (a 1920x1080 camera).
    cv::Mat cameraMatrix = (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1);
    cv::Mat distCoeffs = (cv::Mat_<double>(5, 1) << -0.1, 0.05, 0, 0, 0);
    bool findsBoard = true;
    // Corners found while true are each off by up to 4 px (a board that moved while it was seen).
    bool displaced = false;

  private:
    void Project(const cv::Rect& rect, cv::Size boardSize, std::vector<cv::Point2f>* out_corners) const {
        constexpr double kSquare = 25.0;
        std::vector<cv::Point3f> board;
        for (int y = 0; y < boardSize.height; ++y) {
            for (int x = 0; x < boardSize.width; ++x) {
                board.emplace_back(static_cast<float>((x - (boardSize.width - 1) / 2.0) * kSquare),
                                   static_cast<float>((y - (boardSize.height - 1) / 2.0) * kSquare), 0.0f);
            }
        }
        const double fx = cameraMatrix.at<double>(0, 0);
        const double fy = cameraMatrix.at<double>(1, 1);
        const double cx = cameraMatrix.at<double>(0, 2);
        const double cy = cameraMatrix.at<double>(1, 2);
        const double span = (boardSize.width - 1) * kSquare;
        const double depth = fx * span / (0.5 * rect.width);
        const cv::Point2d centre(rect.x + rect.width / 2.0, rect.y + rect.height / 2.0);
        const int kind = (rect.x / 7 + rect.y / 5 + rect.width / 3) % 9;
        const cv::Mat rvec = (cv::Mat_<double>(3, 1) << 0.35 * (kind % 3 - 1), 0.35 * (kind / 3 - 1), 0.05 * kind);
        const cv::Mat tvec =
            (cv::Mat_<double>(3, 1) << (centre.x - cx) / fx * depth, (centre.y - cy) / fy * depth, depth);
        cv::projectPoints(board, rvec, tvec, cameraMatrix, distCoeffs, *out_corners);
        if (displaced) {
            for (size_t i = 0; i < out_corners->size(); ++i) {
                (*out_corners)[i] +=
                    cv::Point2f(4.0f * static_cast<float>(i % 3) - 4.0f, 4.0f * static_cast<float>(i / 3 % 3) - 4.0f);
            }
        }
    }

    Calibration::BoardSearchResult result_;
    bool hasResult_ = false;
};

class FakeHeadset : public HeadsetBackend {
  public:
    bool Connect(const std::string& address, int32_t port, HeadsetLinkHost& linkHost) override {
        host = &linkHost;
        connectedAddress = address;
        connectedPort = port;
        return connectSucceeds;
    }
    void Poll() override { ++polls; }
    void Disconnect() override { ++disconnects; }
    HeadsetLinkState State() const override { return state; }
    bool RightControllerTracked() const override { return rightTracked; }
    Pose LatestRawPose() const override { return rawPose.position.x == 0.0f ? poses.rawPose : rawPose; }
    HeadsetPoses* Poses() override { return &poses; }

    bool connectSucceeds = true;
    HeadsetLinkState state = HeadsetLinkState::kConnected;
    bool rightTracked = false;
    HeadsetLinkHost* host = nullptr;
    HeadsetPoses poses;
    Pose rawPose;
    std::string connectedAddress;
    int32_t connectedPort = 0;
    int polls = 0;
    int disconnects = 0;
};

// A tracking back-end as OpenXR's behaves (no camera store, tracked objects
// as offered), with scripted tracking on its own clock.
class FakeOpenXrTracking : public Tracking::TrackingBackend {
  public:
    explicit FakeOpenXrTracking(bool trackerOffered) {
        traits.kind = Tracking::BackendKind::kOpenXr;
        traits.noCameraStoreReason = "No camera store here.";
        traits.offersTrackedObject = trackerOffered;
        if (!trackerOffered) {
            traits.noTrackedObjectReason = "No tracked objects here.";
        }
    }
    const Tracking::BackendTraits& Traits() const override { return traits; }
    void Poll() override { ++polls; }
    void Read(Calibration::ExtrinsicsFrameContext* io_context) override {
        io_context->runtime = tracking;
        io_context->buttons.readOk = true;
        io_context->buttons.buttons = buttons;
        io_context->buttons.rightConnected = true;
    }
    bool ReadAt(double, Calibration::RuntimeTracking*) override { return false; }
    void ConsumeEvents() override {}
    double Now() const override { return clock; }
    bool QuitRequested() override { return false; }
    Tracking::ConnectionStatus Status() const override { return status; }

    Tracking::BackendTraits traits;
    Calibration::RuntimeTracking tracking;
    uint32_t buttons = 0;
    double clock = 100.0;
    Tracking::ConnectionStatus status{true, "OpenXR: Fake Runtime 1.0.0"};
    int polls = 0;
};

class ScriptedFileChooser : public KstPlatform::FileChooser {
  public:
    std::string ChooseFileToOpen() override { return openPath; }
    std::string ChooseFileToSave() override { return savePath; }
    std::string ChooseExportFile(const std::string& suggestedName) override {
        exportSuggestions.push_back(suggestedName);
        return exportPath;
    }
    // True: the built-in browser, a page of the panel, asks instead.
    bool DrawnByCaller() const override { return drawnByCaller; }
    bool drawnByCaller = false;
    std::string openPath;
    std::string savePath;
    std::string exportPath;
    std::vector<std::string> exportSuggestions;
};

// A CameraTool on fakes, with pointers to the fakes it owns, running the
// real calibration engines.
struct ToolHarness {
    // `stereoSdk`: the stereo camera's SDK (default: the build's stand-in);
    // `catalog`: the devices the tool lists (default: `cameras`).
    explicit ToolHarness(std::shared_ptr<StereoSdk> stereoSdk = nullptr, DeviceCatalogFactory catalog = nullptr) {
        auto rt = std::make_unique<FakeRuntime>();
        auto hs = std::make_unique<FakeHeadset>();
        auto fc = std::make_unique<ScriptedFileChooser>();
        auto search = std::make_unique<ProjectedBoardSearch>();
        runtime = rt.get();
        headset = hs.get();
        chooser = fc.get();
        boardSearch = search.get();
        ToolDependencies deps;
        deps.runtime = std::move(rt);
        deps.makeCatalog = catalog ? std::move(catalog) : cameras.Catalog();
        deps.stereoSdk = std::move(stereoSdk);
        deps.headset = std::move(hs);
        deps.fileChooser = std::move(fc);
        deps.boardSearch = std::move(search);
        deps.createViewRenderer = [this](Render::RenderDevice*) -> std::unique_ptr<ViewRenderer> {
            if (rendererFails) {
                return nullptr;
            }
            auto fake = std::make_unique<FakeRenderer>();
            renderer = fake.get();
            return fake;
        };
        deps.installCrashHandler = false;
        deps.probeTracking = [this] { return availability; };
        deps.createOpenXrTracking = [this]() -> std::unique_ptr<Tracking::TrackingBackend> {
            auto fake = std::make_unique<FakeOpenXrTracking>(openXrOffersTracker);
            openXr = fake.get();
            return fake;
        };
        tool = std::make_unique<CameraTool>(std::move(deps));
        platform = std::make_unique<FakePlatform>(tool.get());
    }
    ~ToolHarness() {
        tool.reset();
        platform.reset();
    }

    int32_t Start(std::vector<const char*> args = {}) {
        argv.assign({"app"});
        argv.insert(argv.end(), args.begin(), args.end());
        return tool->OnStartup(static_cast<int>(argv.size()), argv.data());
    }

    // One frame, with a panel button pressed (by its label) when one is given.
    // The camera's next frame, if any, arrives just before it.
    void Frame(const std::string& press = std::string()) {
        if (!press.empty()) {
            tool->Ui().Press(press);
        }
        cameras.Deliver();
        tool->OnIdle();
        // A camera open started by this frame reports before the next one, as
        // though the device answered at once.
        tool->WaitForCameraOpen();
        // So does a solve started by this frame.
        tool->WaitForBackgroundWork();
    }

    // Opens the selected camera at the given size as an open from the panel
    // does (the window laid out for it, the view's picture memory made), and
    // waits for it.
    bool OpenCameraAt(int32_t width, int32_t height) {
        Capture().SetWantedSize(width, height);
        bool opened = false;
        tool->OpenCamera(false, [&opened](bool ok) { opened = ok; });
        tool->WaitForCameraOpen();
        return opened;
    }
    // The tool's camera, for a test to set up what the panel would.
    CameraSource& Capture() { return tool->Capture(); }

    ToolData& Data() { return tool->Data(); }
    PanelUi& Ui() { return tool->Ui(); }
    // The calibration engines the tool owns.
    CalibrationEngines Engines() { return tool->Engines(); }

    FakeRuntime* runtime;
    FakeCameras cameras;
    FakeHeadset* headset;
    // What "--tracking=auto" finds, and the OpenXR back-end once made.
    Tracking::Availability availability{true, false};
    bool openXrOffersTracker = false;
    FakeOpenXrTracking* openXr = nullptr;
    ProjectedBoardSearch* boardSearch;
    ScriptedFileChooser* chooser;
    FakeRenderer* renderer = &unused;
    FakeRenderer unused;
    bool rendererFails = false;
    std::unique_ptr<CameraTool> tool;
    std::unique_ptr<FakePlatform> platform;
    std::vector<const char*> argv;
};

// Calibration settings for a 9x6 chessboard of 25 mm squares, 20 guide
// rectangles, shown as it comes: the file beside the scene file.
inline constexpr const char* kBoardSettings =
    "<?xml version=\"1.0\"?><opencv_storage><Settings><BoardSize_Width>9</BoardSize_Width>"
    "<BoardSize_Height>6</BoardSize_Height><Calibrate_Pattern>\"CHESSBOARD\"</Calibrate_Pattern>"
    "<Square_Size>25</Square_Size><Calibrate_NrOfFrameToUse>20</Calibrate_NrOfFrameToUse>"
    "<Show_UndistortedImage>0</Show_UndistortedImage><Input>\"0\"</Input></Settings></opencv_storage>";

// Puts the headset where the current alignment target shows it, through
// the calibrated lens, at a depth that changes from point to point;
// `offset` moves it off that spot (metres).
inline void AimHeadsetAtTarget(ToolHarness& h, const cv::Point3f& offset = {}) {
    const Calibration::ExtrinsicCalibration& extrinsic = h.tool->Extrinsic();
    const int32_t index = extrinsic.SampleIndex();
    if (index >= static_cast<int32_t>(extrinsic.targetPoints.size())) {
        return;
    }
    std::vector<cv::Point2f> normalised;
    cv::undistortPoints(std::vector<cv::Point2f>{extrinsic.targetPoints[static_cast<size_t>(index)]}, normalised,
                        h.tool->Camera().cameraMatrix, h.tool->Camera().distCoeffs);
    const float depth = 0.4f + 0.07f * static_cast<float>(index);
    Pose& head = h.runtime->tracking.head.pose;
    head.orientation = Quatf();
    head.position = {normalised[0].x * depth + offset.x, normalised[0].y * depth + offset.y,
                     depth + Calibration::kHeadsetFrontOffset + offset.z};
}

}  // namespace KST::testing
