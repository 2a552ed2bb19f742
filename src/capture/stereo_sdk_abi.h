#pragma once

// The binary interface of the stereo camera SDK as the tool binds it at run time:
// plain C functions looked up by name in one shared library, so the tool starts
// without the SDK and binds each call on its first use.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CT_STEREO_SDK_LIBRARY "libsl_zed64.so"

// Resolution classes of the camera.
enum {
    CT_STEREO_RESOLUTION_HD2K = 0,    // 2208 × 1242
    CT_STEREO_RESOLUTION_HD1080 = 1,  // 1920 × 1080
    CT_STEREO_RESOLUTION_HD720 = 2,   // 1280 × 720
    CT_STEREO_RESOLUTION_VGA = 3      // the smallest size
};

// Image matrix types: 0-3 float with 1-4 channels, 4-7 8-bit with 1-4 channels.
enum { CT_STEREO_MAT_8U_C4 = 7 };
enum { CT_STEREO_MEM_CPU = 1 };
enum { CT_STEREO_VIEW_LEFT = 0 };
enum { CT_STEREO_SUCCESS = 0 };

typedef struct CtStereoInitParameters {
    int32_t cameraResolution;
    int32_t cameraFps;  // 0: the camera's default for the resolution
} CtStereoInitParameters;

typedef struct CtStereoRuntimeParameters {
    int32_t reserved;
} CtStereoRuntimeParameters;

// The left camera's factory calibration, at the size asked for.
typedef struct CtStereoCameraInformation {
    uint32_t firmwareVersion;
    float fx;
    float fy;
    float cx;
    float cy;
    double disto[5];  // k1, k2, p1, p2, k3
    int32_t imageWidth;
    int32_t imageHeight;
} CtStereoCameraInformation;

typedef void (*CtGetBuildVersionFn)(int32_t* major, int32_t* minor, int32_t* patch);
typedef void* (*CtCameraCreateFn)(void);
typedef void (*CtCameraDestroyFn)(void* camera);
typedef int32_t (*CtCameraOpenFn)(void* camera, const CtStereoInitParameters* parameters);
typedef int32_t (*CtCameraIsOpenedFn)(void* camera);
typedef void (*CtCameraCloseFn)(void* camera);
typedef int32_t (*CtCameraGetInformationFn)(void* camera, int32_t width, int32_t height,
                                            CtStereoCameraInformation* out_information);
typedef void (*CtCameraGetResolutionFn)(void* camera, int32_t* out_width, int32_t* out_height);
typedef int32_t (*CtCameraGrabFn)(void* camera, const CtStereoRuntimeParameters* parameters);
typedef int32_t (*CtCameraRetrieveImageFn)(void* camera, void* mat, int32_t view, int32_t memory, int32_t width,
                                           int32_t height);
typedef void* (*CtMatCreateFn)(int32_t width, int32_t height, int32_t type, int32_t memory);
typedef void (*CtMatDestroyFn)(void* mat);
typedef uint8_t* (*CtMatGetPtrFn)(void* mat, int32_t memory);

// Exported names.
#define CT_STEREO_GET_BUILD_VERSION "getZEDSDKBuildVersion"
#define CT_STEREO_CAMERA_CREATE "sl_Camera_create"
#define CT_STEREO_CAMERA_DESTROY "sl_Camera_destroy"
#define CT_STEREO_CAMERA_OPEN "sl_Camera_open"
#define CT_STEREO_CAMERA_IS_OPENED "sl_Camera_isOpened"
#define CT_STEREO_CAMERA_CLOSE "sl_Camera_close"
#define CT_STEREO_CAMERA_GET_INFORMATION "sl_Camera_getCameraInformation"
#define CT_STEREO_CAMERA_GET_RESOLUTION "sl_Camera_getResolution"
#define CT_STEREO_CAMERA_GRAB "sl_Camera_grab"
#define CT_STEREO_CAMERA_RETRIEVE_IMAGE "sl_Camera_retrieveImage"
#define CT_STEREO_MAT_CREATE "sl_Mat_create"
#define CT_STEREO_MAT_DESTROY "sl_Mat_destroy"
#define CT_STEREO_MAT_GET_PTR "sl_Mat_getPtr"

#ifdef __cplusplus
}
#endif
