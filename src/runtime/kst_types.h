/*
 * Declares the C interface types for talking to the VR runtime: result codes, opaque session and
 * texture handles, small math records, bit-flag enums, and the structures for session status,
 * tracking, input, rendering, haptics and external cameras. Flag enums are meant to be OR-combined
 * into the uint32_t words of these records and tested with a bitwise AND. Explicit char pad fields
 * fill each alignment gap, so every byte of a record belongs to a named field. When compiled as
 * C++, static_asserts after the extern "C" block pin the sizes and offsets of poses, init
 * parameters, error info and external cameras, so a layout shift fails the build.
 */
#ifndef CT_RUNTIME_KST_TYPES_H
#define CT_RUNTIME_KST_TYPES_H

/* Types of the VR runtime's C interface. Records the tool exchanges with the
   runtime byte for byte (poses, init parameters, error info, external
   cameras) have a fixed layout, checked below; the others are this
   interface's own. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zero means success and every error code is negative; they fall into a group starting at -1000
   and a group named for initialisation and library loading starting at -3000. */
typedef int32_t kstResult;
/* Being one byte lets structures such as kstSessionStatus pack eight flags into eight bytes. */
typedef char kstBool; /* 0 or 1, one byte */

/* The codes are not contiguous (-1001, -1008 and -1011 are skipped, for example), so they cannot
   index a table directly. */
enum {
    kstSuccess = 0,
    kstError_MemoryAllocationFailure = -1000,
    kstError_InvalidSession = -1002,
    kstError_Timeout = -1003,
    kstError_NotInitialized = -1004,
    kstError_InvalidParameter = -1005,
    kstError_ServiceError = -1006,
    kstError_NoHmd = -1007,
    kstError_Unsupported = -1009,
    kstError_DeviceUnavailable = -1010,
    kstError_InsufficientArraySize = -1012,
    kstError_NoExternalCameraInfo = -1013,
    kstError_LostTracking = -1014,
    kstError_Initialize = -3000,
    kstError_LibLoad = -3001,
    kstError_LibVersion = -3002,
    kstError_LibPath = -3022,
    kstError_LibSymbols = -3023
};

/* Opaque handles. */
typedef struct kstHmdStruct* kstSession;
/* Each handle is a pointer to an incomplete struct, so callers cannot dereference it, and the
   distinct struct types stop one kind of handle being passed where another is expected. */
typedef struct kstTextureSwapChainData* kstTextureSwapChain;
typedef struct kstMirrorTextureData* kstMirrorTexture;
typedef struct kstDesktopWindowData* kstDesktopWindowHandle;

typedef struct kstGraphicsLuid {
    /* Only the eight-byte size is fixed here; the contents are opaque. */
    char reserved[8];
} kstGraphicsLuid;

typedef struct kstGuid {
    uint8_t bytes[16];
} kstGuid;

typedef struct kstVector2i {
    int32_t x, y;
} kstVector2i;

typedef struct kstSizei {
    int32_t w, h;
} kstSizei;

typedef struct kstRecti {
    kstVector2i pos;
    kstSizei size;
} kstRecti;

typedef struct kstVector2f {
    float x, y;
} kstVector2f;

typedef struct kstVector3f {
    float x, y, z;
} kstVector3f;

typedef struct kstQuatf {
    float x, y, z, w;
} kstQuatf;

typedef struct kstColorf {
    float r, g, b, a;
} kstColorf;

/* Orientation quaternion x, y, z, w, then position x, y, z (metres). */
typedef struct kstPosef {
    kstQuatf orientation;
    kstVector3f position;
} kstPosef;

typedef struct kstMatrix4f {
    /* Element m[r][c] sits in row r and column c, so each inner array of four floats is one row. */
    float m[4][4]; /* row-major */
} kstMatrix4f;

/* Tangents of the half-angles of a field of view. */
typedef struct kstFovPort {
    /* Each value is the tangent of a half-angle, not an angle: a symmetric 90-degree horizontal
       view gives leftTan = rightTan = tan(45°) = 1. */
    float upTan;
    float downTan;
    float leftTan;
    float rightTan;
} kstFovPort;

typedef struct kstPoseStatef {
    kstPosef thePose;
    kstVector3f angularVelocity;
    kstVector3f linearVelocity;
    kstVector3f angularAcceleration;
    kstVector3f linearAcceleration;
    /* The pose (28 bytes) and four vectors (48 bytes) end at offset 76, so four pad bytes put
       timeInSeconds on an 8-byte boundary at 80, for a total of 88 bytes. */
    char pad0[4];
    double timeInSeconds;
} kstPoseStatef;

/* Tracked-device types; also the attached-device codes of external cameras. */
typedef int32_t kstTrackedDeviceType;
enum {
    /* These are single-bit masks: Touch (0x0006) is LTouch | RTouch, and All sets every one of the
       low 16 bits. */
    kstTrackedDevice_None = 0x0000,
    kstTrackedDevice_HMD = 0x0001,
    kstTrackedDevice_LTouch = 0x0002,
    kstTrackedDevice_RTouch = 0x0004,
    kstTrackedDevice_Touch = 0x0006,
    kstTrackedDevice_Object0 = 0x0010,
    kstTrackedDevice_All = 0xFFFF
};

typedef int32_t kstControllerType;
/* These values differ from kstTrackedDevice_* (LTouch is 1 here and 2 there), so the two enums
   cannot be used interchangeably; Touch (0x3) is LTouch | RTouch. */
enum {
    kstControllerType_None = 0x0000,
    kstControllerType_LTouch = 0x0001,
    kstControllerType_RTouch = 0x0002,
    kstControllerType_Touch = 0x0003,
    kstControllerType_Object0 = 0x0100
};

enum {
    /* Each button is one bit of kstInputState.buttons, so a held button is found with buttons &
       kstButton_X, and several can be set at once. */
    kstButton_A = 0x00000001,
    kstButton_B = 0x00000002,
    kstButton_RThumb = 0x00000004,
    kstButton_RShoulder = 0x00000008,
    kstButton_X = 0x00000100,
    kstButton_Y = 0x00000200,
    kstButton_LThumb = 0x00000400,
    kstButton_LShoulder = 0x00000800,
    kstButton_Enter = 0x00100000
};

/* Status word of a tracked pose. */
enum { kstStatus_OrientationTracked = 0x0001, kstStatus_PositionTracked = 0x0002 };

typedef int32_t kstTrackingOrigin;
enum { kstTrackingOrigin_EyeLevel = 0, kstTrackingOrigin_FloorLevel = 1 };

enum {
    /* Capability bits are OR-combined into the availableTrackingCaps and defaultTrackingCaps words
       of kstHmdDesc. */
    kstTrackingCap_Orientation = 0x0010,
    kstTrackingCap_MagYawCorrection = 0x0020,
    kstTrackingCap_Position = 0x0040
};

typedef int32_t kstEyeType;
enum { kstEye_Left = 0, kstEye_Right = 1 };

typedef int32_t kstBoundaryType;
enum { kstBoundary_Outer = 0x0001, kstBoundary_PlayArea = 0x0100 };

enum {
    kstCameraStatus_None = 0x0,
    kstCameraStatus_Connected = 0x1,
    kstCameraStatus_Calibrating = 0x2,
    kstCameraStatus_CalibrationFailed = 0x4,
    kstCameraStatus_Calibrated = 0x8,
    kstCameraStatus_Capturing = 0x10
};

/* kstInitParams.flags */
enum {
    kstInit_Debug = 0x00000001,
    kstInit_RequestVersion = 0x00000004,
    kstInit_Invisible = 0x00000010,
    kstInit_MixedRendering = 0x00000020,
    kstInit_FocusAware = 0x00000040,
    /* Masking with this keeps bits 0 to 23: for example, 0x01000041 & kstInit_WritableBits yields
       0x41. */
    kstInit_WritableBits = 0x00ffffff /* bits 24-31 belong to the client shim */
};

/* userData is passed back unchanged, letting the callback recover its own context. */
typedef void (*kstLogCallback)(uintptr_t userData, int32_t level, const char* message);

typedef struct kstInitParams {
    uint32_t flags;
    uint32_t requestedMinorVersion; /* valid when kstInit_RequestVersion is set */
    kstLogCallback logCallback;     /* may be null */
    uintptr_t userData;             /* handed back to logCallback */
    uint32_t connectionTimeoutMS;
    /* On the 8-byte-pointer layout checked below, the timeout ends at offset 28, and these four
       bytes bring the size to 32. */
    char pad0[4];
} kstInitParams;

/* A four-byte result followed by the 512-byte string gives 516 bytes, with the string at offset 4,
   as asserted below. */
typedef struct kstErrorInfo {
    kstResult result;
    char errorString[512]; /* zero-terminated, at most 511 characters */
} kstErrorInfo;

typedef int32_t kstHmdType;
enum { kstHmd_None = 0, kstHmd_Simulated = 100 };

typedef struct kstHmdDesc {
    kstHmdType type;
    char pad0[4];
    char productName[64];
    char manufacturer[64];
    int16_t vendorId;
    int16_t productId;
    char serialNumber[24];
    int16_t firmwareMajor;
    int16_t firmwareMinor;
    uint32_t availableHmdCaps;
    uint32_t defaultHmdCaps;
    uint32_t availableTrackingCaps;
    uint32_t defaultTrackingCaps;
    kstFovPort defaultEyeFov[2];
    kstFovPort maxEyeFov[2];
    kstSizei resolution;
    float displayRefreshRate;
    char pad1[4];
} kstHmdDesc;

typedef struct kstSessionStatus {
    /* Each field is a kstBool, so it holds 0 or 1. */
    kstBool isVisible;
    kstBool hmdPresent;
    kstBool hmdMounted;
    kstBool displayLost;
    kstBool shouldQuit;
    kstBool shouldRecenter;
    kstBool hasInputFocus;
    kstBool overlayPresent;
} kstSessionStatus;

typedef struct kstTrackingState {
    kstPoseStatef headPose;
    uint32_t statusFlags;        /* kstStatus_* of the head */
    uint32_t handStatusFlags[2]; /* left, right */
    /* The head pose (88 bytes) and three status words end at offset 100, so four pad bytes align
       handPoses, which hold doubles, to offset 104. */
    char pad0[4];
    kstPoseStatef handPoses[2]; /* left, right */
    kstPosef calibratedOrigin;
    /* handPoses end at 280 and calibratedOrigin at 308, so four bytes round the size up to 312, a
       multiple of 8. */
    char pad1[4];
} kstTrackingState;

typedef struct kstInputState {
    double timeInSeconds;
    uint32_t buttons; /* kstButton_* held down */
    uint32_t touches;
    /* Index 0 is the left controller and index 1 the right, as in the other two-element arrays
       here. */
    float indexTrigger[2]; /* left, right */
    float handTrigger[2];
    kstVector2f thumbstick[2];
    kstControllerType controllerType; /* the controllers the state covers */
    char pad0[4];
} kstInputState;

typedef struct kstSensorData {
    kstVector3f accelerometer;
    kstVector3f gyro;
    kstVector3f magnetometer;
    float temperature;
    float timeInSeconds;
} kstSensorData;

typedef struct kstTrackerDesc {
    float frustumHFovInRadians;
    float frustumVFovInRadians;
    float frustumNearZInMeters;
    float frustumFarZInMeters;
} kstTrackerDesc;

typedef struct kstTrackerPose {
    uint32_t trackerFlags;
    kstPosef pose;
    kstPosef leveledPose;
    char pad0[4];
} kstTrackerPose;

typedef struct kstEyeRenderDesc {
    kstEyeType eye;
    kstFovPort fov;
    kstRecti distortedViewport;
    kstVector2f pixelsPerTanAngleAtCenter;
    kstPosef hmdToEyePose;
} kstEyeRenderDesc;

typedef struct kstViewScaleDesc {
    kstPosef hmdToEyePose[2];
    float hmdSpaceToWorldScaleInMeters;
} kstViewScaleDesc;

typedef struct kstLayerHeader {
    int32_t type;
    uint32_t flags;
} kstLayerHeader;

typedef struct kstFovStencilDesc {
    int32_t stencilType;
    uint32_t stencilFlags;
    kstEyeType eye;
    kstFovPort fovPort;
    kstQuatf hmdToEyeRotation;
} kstFovStencilDesc;

typedef struct kstFovStencilMeshBuffer {
    int32_t allocVertexCount;
    int32_t usedVertexCount;
    kstVector2f* vertexBuffer;
    int32_t allocIndexCount;
    int32_t usedIndexCount;
    uint16_t* indexBuffer;
} kstFovStencilMeshBuffer;

typedef struct kstTextureSwapChainDesc {
    int32_t type;
    int32_t format;
    int32_t arraySize;
    int32_t width;
    int32_t height;
    int32_t mipLevels;
    int32_t sampleCount;
    /* Seven int32 fields fill offsets 0 to 27, the one-byte flag takes 28, and three pad bytes
       keep miscFlags at offset 32. */
    kstBool staticImage;
    char pad0[3];
    uint32_t miscFlags;
    uint32_t bindFlags;
} kstTextureSwapChainDesc;

typedef struct kstMirrorTextureDesc {
    int32_t format;
    int32_t width;
    int32_t height;
    uint32_t miscFlags;
    uint32_t mirrorOptions;
} kstMirrorTextureDesc;

typedef struct kstHapticsDesc {
    int32_t sampleRateHz;
    int32_t sampleSizeInBytes;
    int32_t queueMinSizeToAvoidStarvation;
    int32_t submitMinSamples;
    int32_t submitMaxSamples;
    int32_t submitOptimalSamples;
} kstHapticsDesc;

typedef struct kstHapticsBuffer {
    const void* samples;
    int32_t samplesCount;
    int32_t submitMode;
} kstHapticsBuffer;

typedef struct kstHapticsPlaybackState {
    int32_t remainingQueueSpace;
    int32_t samplesQueued;
} kstHapticsPlaybackState;

typedef struct kstBoundaryLookAndFeel {
    kstColorf color;
} kstBoundaryLookAndFeel;

typedef struct kstBoundaryTestResult {
    kstBool isTriggering;
    /* Three pad bytes after the one-byte flag place closestDistance at offset 4. */
    char pad0[3];
    float closestDistance;
    kstVector3f closestPoint;
    kstVector3f closestPointNormal;
} kstBoundaryTestResult;

typedef struct kstPerfStats {
    int32_t frameStatsCount;
    /* Three pad bytes after the one-byte flag put adaptiveGpuPerformanceScale on a 4-byte
       boundary; pad1 does the same for visibleProcessId below. */
    kstBool anyFrameStatsDropped;
    char pad0[3];
    float adaptiveGpuPerformanceScale;
    kstBool aswIsAvailable;
    char pad1[3];
    uint32_t visibleProcessId;
} kstPerfStats;

typedef struct kstHybridInputFocusState {
    uint32_t handPoseIsFocused;
} kstHybridInputFocusState;

typedef struct kstDistortionDesc {
    kstFovPort eyeFov[2];
    kstSizei eyeTextureSize[2];
} kstDistortionDesc;

/* An external camera as the runtime stores it. */
typedef struct kstCameraIntrinsics {
    /* Field offsets run 0, 8, 24, 28, 32, 40, 104 and 112; the 64-byte matrix starts at 40, giving
       120 bytes, which the asserts below enforce. */
    double lastChangedTime;
    kstFovPort fovPort;
    float virtualNearPlaneDistanceMeters;
    float virtualFarPlaneDistanceMeters;
    kstSizei imageSensorPixelResolution;
    kstMatrix4f lensDistortionMatrix;
    double exposurePeriodSeconds;
    double exposureDurationSeconds;
} kstCameraIntrinsics;

typedef struct kstCameraExtrinsics {
    double lastChangedTimeSeconds;
    uint32_t cameraStatusFlags;            /* kstCameraStatus_* */
    /* These codes match kstTrackedDevice_None, LTouch, RTouch and Object0. */
    kstTrackedDeviceType attachedToDevice; /* 0 none, 2 left, 4 right, 16 tracked object */
    kstPosef relativePose;
    /* The 28-byte relativePose runs from 16 to 44, so four pad bytes start the doubles at offset
       48. */
    char pad0[4];
    double lastExposureTimeSeconds;
    double exposureLatencySeconds;
    double additionalLatencySeconds;
} kstCameraExtrinsics;

/* The count includes the terminating zero, so a name has at most 31 characters. */
#define KST_EXTERNAL_CAMERA_NAME_SIZE 32

/* The name fills bytes 0 to 31, intrinsics take 32 to 152 and extrinsics take 152 to 224. */
typedef struct kstExternalCamera {
    char name[KST_EXTERNAL_CAMERA_NAME_SIZE]; /* zero-terminated */
    kstCameraIntrinsics intrinsics;
    kstCameraExtrinsics extrinsics;
} kstExternalCamera;

#ifdef __cplusplus
} /* extern "C" */

/* These checks are compiled only as C++, after the extern "C" block closes, so a C build gets no
   layout check; a pose is a 16-byte quaternion plus a 12-byte vector. */
static_assert(sizeof(kstPosef) == 28, "kstPosef is seven floats");
/* These offsets hold only where pointers and uintptr_t are 8 bytes, so a 32-bit build fails here. */
static_assert(sizeof(kstInitParams) == 32 && offsetof(kstInitParams, logCallback) == 8 &&
                  offsetof(kstInitParams, userData) == 16 && offsetof(kstInitParams, connectionTimeoutMS) == 24,
              "kstInitParams layout");
static_assert(sizeof(kstErrorInfo) == 516 && offsetof(kstErrorInfo, errorString) == 4, "kstErrorInfo layout");
static_assert(sizeof(kstCameraIntrinsics) == 120, "kstCameraIntrinsics is 120 bytes");
static_assert(offsetof(kstCameraIntrinsics, fovPort) == 8 &&
                  offsetof(kstCameraIntrinsics, virtualNearPlaneDistanceMeters) == 24 &&
                  offsetof(kstCameraIntrinsics, imageSensorPixelResolution) == 32 &&
                  offsetof(kstCameraIntrinsics, lensDistortionMatrix) == 40 &&
                  offsetof(kstCameraIntrinsics, exposurePeriodSeconds) == 104 &&
                  offsetof(kstCameraIntrinsics, exposureDurationSeconds) == 112,
              "kstCameraIntrinsics layout");
static_assert(sizeof(kstCameraExtrinsics) == 72, "kstCameraExtrinsics is 72 bytes");
static_assert(offsetof(kstCameraExtrinsics, cameraStatusFlags) == 8 &&
                  offsetof(kstCameraExtrinsics, attachedToDevice) == 12 &&
                  offsetof(kstCameraExtrinsics, relativePose) == 16 && offsetof(kstCameraExtrinsics, pad0) == 44 &&
                  offsetof(kstCameraExtrinsics, lastExposureTimeSeconds) == 48 &&
                  offsetof(kstCameraExtrinsics, exposureLatencySeconds) == 56 &&
                  offsetof(kstCameraExtrinsics, additionalLatencySeconds) == 64,
              "kstCameraExtrinsics layout");
/* With 32 + 120 + 72 = 224, no padding is allowed between the three parts. */
static_assert(sizeof(kstExternalCamera) == 224 && offsetof(kstExternalCamera, intrinsics) == 32 &&
                  offsetof(kstExternalCamera, extrinsics) == 152,
              "kstExternalCamera layout");
#endif

#endif /* CT_RUNTIME_KST_TYPES_H */
