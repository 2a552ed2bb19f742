#ifndef CT_RUNTIME_KST_ENTRY_LIST_H
#define CT_RUNTIME_KST_ENTRY_LIST_H

/* Every entry point of the runtime library, in the order the client shim
   resolves them. A runtime library must export all of them.

   X(answer, return type, name, (parameters), (arguments))

   answer: what the shim's forwarder gives while no library is loaded:
     RESULT  kstError_NotInitialized
     ZERO    a zero value (0, 0.0, false, null, or a zero-filled record)
     NONE    nothing (the function returns nothing)
     OWN     the shim writes this forwarder by hand                        */

#define KST_ENTRY_POINTS(X)                                                                                            \
    X(OWN, kstResult, kst_Initialize, (const kstInitParams* params), (params))                                         \
    X(OWN, void, kst_Shutdown, (void), ())                                                                             \
    X(ZERO, const char*, kst_GetVersionString, (void), ())                                                             \
    X(OWN, void, kst_GetLastErrorInfo, (kstErrorInfo * errorInfo), (errorInfo))                                        \
    X(ZERO, kstHmdDesc, kst_GetHmdDesc, (kstSession session), (session))                                               \
    X(ZERO, uint32_t, kst_GetTrackerCount, (kstSession session), (session))                                            \
    X(ZERO, kstTrackerDesc, kst_GetTrackerDesc, (kstSession session, uint32_t trackerIndex), (session, trackerIndex))  \
    X(RESULT, kstResult, kst_Create, (kstSession * pSession, kstGraphicsLuid * pLuid), (pSession, pLuid))              \
    X(NONE, void, kst_Destroy, (kstSession session), (session))                                                        \
    X(OWN, kstResult, kst_GetSessionStatus, (kstSession session, kstSessionStatus * sessionStatus),                    \
      (session, sessionStatus))                                                                                        \
    X(RESULT, kstResult, kst_IsExtensionSupported, (kstSession session, int32_t extension, kstBool * outSupported),    \
      (session, extension, outSupported))                                                                              \
    X(RESULT, kstResult, kst_EnableExtension, (kstSession session, int32_t extension), (session, extension))           \
    X(RESULT, kstResult, kst_SetTrackingOriginType, (kstSession session, kstTrackingOrigin origin), (session, origin)) \
    X(ZERO, kstTrackingOrigin, kst_GetTrackingOriginType, (kstSession session), (session))                             \
    X(RESULT, kstResult, kst_RecenterTrackingOrigin, (kstSession session), (session))                                  \
    X(RESULT, kstResult, kst_SpecifyTrackingOrigin, (kstSession session, kstPosef originPose), (session, originPose))  \
    X(NONE, void, kst_ClearShouldRecenterFlag, (kstSession session), (session))                                        \
    X(ZERO, kstTrackingState, kst_GetTrackingState, (kstSession session, double absTime, kstBool latencyMarker),       \
      (session, absTime, latencyMarker))                                                                               \
    X(ZERO, kstTrackerPose, kst_GetTrackerPose, (kstSession session, uint32_t trackerIndex), (session, trackerIndex))  \
    X(OWN, kstResult, kst_GetInputState,                                                                               \
      (kstSession session, kstControllerType controllerType, kstInputState * inputState),                              \
      (session, controllerType, inputState))                                                                           \
    X(ZERO, uint32_t, kst_GetConnectedControllerTypes, (kstSession session), (session))                                \
    X(ZERO, kstSizei, kst_GetFovTextureSize,                                                                           \
      (kstSession session, kstEyeType eye, kstFovPort fov, float pixelsPerDisplayPixel),                               \
      (session, eye, fov, pixelsPerDisplayPixel))                                                                      \
    X(RESULT, kstResult, kst_GetFovStencil,                                                                            \
      (kstSession session, const kstFovStencilDesc* fovStencilDesc, kstFovStencilMeshBuffer* meshBuffer),              \
      (session, fovStencilDesc, meshBuffer))                                                                           \
    X(RESULT, kstResult, kst_WaitToBeginFrame, (kstSession session, int64_t frameIndex), (session, frameIndex))        \
    X(RESULT, kstResult, kst_BeginFrame, (kstSession session, int64_t frameIndex), (session, frameIndex))              \
    X(RESULT, kstResult, kst_EndFrame,                                                                                 \
      (kstSession session, int64_t frameIndex, const kstViewScaleDesc* viewScaleDesc,                                  \
       const kstLayerHeader* const* layerPtrList, uint32_t layerCount),                                                \
      (session, frameIndex, viewScaleDesc, layerPtrList, layerCount))                                                  \
    X(RESULT, kstResult, kst_SubmitFrame2,                                                                             \
      (kstSession session, int64_t frameIndex, const kstViewScaleDesc* viewScaleDesc,                                  \
       const kstLayerHeader* const* layerPtrList, uint32_t layerCount),                                                \
      (session, frameIndex, viewScaleDesc, layerPtrList, layerCount))                                                  \
    X(ZERO, kstEyeRenderDesc, kst_GetRenderDesc2, (kstSession session, kstEyeType eyeType, kstFovPort fov),            \
      (session, eyeType, fov))                                                                                         \
    X(ZERO, double, kst_GetPredictedDisplayTime, (kstSession session, int64_t frameIndex), (session, frameIndex))      \
    X(ZERO, double, kst_GetTimeInSeconds, (void), ())                                                                  \
    X(ZERO, kstBool, kst_GetBool, (kstSession session, const char* propertyName, kstBool defaultVal),                  \
      (session, propertyName, defaultVal))                                                                             \
    X(ZERO, kstBool, kst_SetBool, (kstSession session, const char* propertyName, kstBool value),                       \
      (session, propertyName, value))                                                                                  \
    X(ZERO, int32_t, kst_GetInt, (kstSession session, const char* propertyName, int32_t defaultVal),                   \
      (session, propertyName, defaultVal))                                                                             \
    X(ZERO, kstBool, kst_SetInt, (kstSession session, const char* propertyName, int32_t value),                        \
      (session, propertyName, value))                                                                                  \
    X(ZERO, float, kst_GetFloat, (kstSession session, const char* propertyName, float defaultVal),                     \
      (session, propertyName, defaultVal))                                                                             \
    X(ZERO, kstBool, kst_SetFloat, (kstSession session, const char* propertyName, float value),                        \
      (session, propertyName, value))                                                                                  \
    X(ZERO, uint32_t, kst_GetFloatArray,                                                                               \
      (kstSession session, const char* propertyName, float* values, uint32_t valuesCapacity),                          \
      (session, propertyName, values, valuesCapacity))                                                                 \
    X(ZERO, kstBool, kst_SetFloatArray,                                                                                \
      (kstSession session, const char* propertyName, const float* values, uint32_t valuesSize),                        \
      (session, propertyName, values, valuesSize))                                                                     \
    X(ZERO, const char*, kst_GetString, (kstSession session, const char* propertyName, const char* defaultVal),        \
      (session, propertyName, defaultVal))                                                                             \
    X(ZERO, kstBool, kst_SetString, (kstSession session, const char* propertyName, const char* value),                 \
      (session, propertyName, value))                                                                                  \
    X(OWN, int32_t, kst_TraceMessage, (int32_t level, const char* message), (level, message))                          \
    X(RESULT, kstResult, kst_IdentifyClient, (const char* identity), (identity))                                       \
    X(RESULT, kstResult, kst_CreateTextureSwapChainGL,                                                                 \
      (kstSession session, const kstTextureSwapChainDesc* desc, kstTextureSwapChain* outTextureSwapChain),             \
      (session, desc, outTextureSwapChain))                                                                            \
    X(RESULT, kstResult, kst_CreateMirrorTextureGL,                                                                    \
      (kstSession session, const kstMirrorTextureDesc* desc, kstMirrorTexture* outMirrorTexture),                      \
      (session, desc, outMirrorTexture))                                                                               \
    X(RESULT, kstResult, kst_CreateMirrorTextureWithOptionsGL,                                                         \
      (kstSession session, const kstMirrorTextureDesc* desc, kstMirrorTexture* outMirrorTexture),                      \
      (session, desc, outMirrorTexture))                                                                               \
    X(RESULT, kstResult, kst_GetTextureSwapChainBufferGL,                                                              \
      (kstSession session, kstTextureSwapChain chain, int32_t index, uint32_t * outTexId),                             \
      (session, chain, index, outTexId))                                                                               \
    X(RESULT, kstResult, kst_GetMirrorTextureBufferGL,                                                                 \
      (kstSession session, kstMirrorTexture mirrorTexture, uint32_t * outTexId), (session, mirrorTexture, outTexId))   \
    X(RESULT, kstResult, kst_GetTextureSwapChainLength,                                                                \
      (kstSession session, kstTextureSwapChain chain, int32_t * outLength), (session, chain, outLength))               \
    X(RESULT, kstResult, kst_GetTextureSwapChainCurrentIndex,                                                          \
      (kstSession session, kstTextureSwapChain chain, int32_t * outIndex), (session, chain, outIndex))                 \
    X(RESULT, kstResult, kst_GetTextureSwapChainDesc,                                                                  \
      (kstSession session, kstTextureSwapChain chain, kstTextureSwapChainDesc * outDesc), (session, chain, outDesc))   \
    X(RESULT, kstResult, kst_CommitTextureSwapChain, (kstSession session, kstTextureSwapChain chain),                  \
      (session, chain))                                                                                                \
    X(NONE, void, kst_DestroyTextureSwapChain, (kstSession session, kstTextureSwapChain chain), (session, chain))      \
    X(NONE, void, kst_DestroyMirrorTexture, (kstSession session, kstMirrorTexture mirrorTexture),                      \
      (session, mirrorTexture))                                                                                        \
    X(RESULT, kstResult, kst_Lookup, (const char* name, void** data), (name, data))                                    \
    X(ZERO, kstHapticsDesc, kst_GetPalloHapticsDesc, (kstSession session, kstControllerType controllerType),           \
      (session, controllerType))                                                                                       \
    X(RESULT, kstResult, kst_SetControllerVibration,                                                                   \
      (kstSession session, kstControllerType controllerType, float frequency, float amplitude),                        \
      (session, controllerType, frequency, amplitude))                                                                 \
    X(RESULT, kstResult, kst_SubmitControllerVibration,                                                                \
      (kstSession session, kstControllerType controllerType, const kstHapticsBuffer* buffer),                          \
      (session, controllerType, buffer))                                                                               \
    X(RESULT, kstResult, kst_GetControllerVibrationState,                                                              \
      (kstSession session, kstControllerType controllerType, kstHapticsPlaybackState * outState),                      \
      (session, controllerType, outState))                                                                             \
    X(RESULT, kstResult, kst_TestBoundary,                                                                             \
      (kstSession session, kstTrackedDeviceType deviceBitmask, kstBoundaryType boundaryType,                           \
       kstBoundaryTestResult * outTestResult),                                                                         \
      (session, deviceBitmask, boundaryType, outTestResult))                                                           \
    X(RESULT, kstResult, kst_TestBoundaryPoint,                                                                        \
      (kstSession session, const kstVector3f* point, kstBoundaryType singleBoundaryType,                               \
       kstBoundaryTestResult* outTestResult),                                                                          \
      (session, point, singleBoundaryType, outTestResult))                                                             \
    X(RESULT, kstResult, kst_SetBoundaryLookAndFeel, (kstSession session, const kstBoundaryLookAndFeel* lookAndFeel),  \
      (session, lookAndFeel))                                                                                          \
    X(RESULT, kstResult, kst_ResetBoundaryLookAndFeel, (kstSession session), (session))                                \
    X(RESULT, kstResult, kst_GetBoundaryGeometry,                                                                      \
      (kstSession session, kstBoundaryType boundaryType, kstVector3f * outFloorPoints, int32_t * outFloorPointsCount), \
      (session, boundaryType, outFloorPoints, outFloorPointsCount))                                                    \
    X(RESULT, kstResult, kst_GetBoundaryDimensions,                                                                    \
      (kstSession session, kstBoundaryType boundaryType, kstVector3f * outDimensions),                                 \
      (session, boundaryType, outDimensions))                                                                          \
    X(RESULT, kstResult, kst_GetBoundaryVisible, (kstSession session, kstBool * outIsVisible),                         \
      (session, outIsVisible))                                                                                         \
    X(RESULT, kstResult, kst_RequestBoundaryVisible, (kstSession session, kstBool visible), (session, visible))        \
    X(RESULT, kstResult, kst_GetPerfStats, (kstSession session, kstPerfStats * outStats), (session, outStats))         \
    X(RESULT, kstResult, kst_ResetPerfStats, (kstSession session), (session))                                          \
    X(OWN, kstResult, kst_GetExternalCameras,                                                                          \
      (kstSession session, kstExternalCamera * cameras, uint32_t * inoutCameraCount),                                  \
      (session, cameras, inoutCameraCount))                                                                            \
    X(OWN, kstResult, kst_SetExternalCameraProperties,                                                                 \
      (kstSession session, const char* name, const kstCameraIntrinsics* intrinsics,                                    \
       const kstCameraExtrinsics* extrinsics),                                                                         \
      (session, name, intrinsics, extrinsics))                                                                         \
    X(RESULT, kstResult, kst_CreateTextureSwapChainDX,                                                                 \
      (kstSession session, void* d3dPtr, const kstTextureSwapChainDesc* desc,                                          \
       kstTextureSwapChain* outTextureSwapChain),                                                                      \
      (session, d3dPtr, desc, outTextureSwapChain))                                                                    \
    X(RESULT, kstResult, kst_CreateMirrorTextureDX,                                                                    \
      (kstSession session, void* d3dPtr, const kstMirrorTextureDesc* desc, kstMirrorTexture* outMirrorTexture),        \
      (session, d3dPtr, desc, outMirrorTexture))                                                                       \
    X(RESULT, kstResult, kst_CreateMirrorTextureWithOptionsDX,                                                         \
      (kstSession session, void* d3dPtr, const kstMirrorTextureDesc* desc, kstMirrorTexture* outMirrorTexture),        \
      (session, d3dPtr, desc, outMirrorTexture))                                                                       \
    X(RESULT, kstResult, kst_GetTextureSwapChainBufferDX,                                                              \
      (kstSession session, kstTextureSwapChain chain, int32_t index, const kstGuid* iid, void** outBuffer),            \
      (session, chain, index, iid, outBuffer))                                                                         \
    X(RESULT, kstResult, kst_GetMirrorTextureBufferDX,                                                                 \
      (kstSession session, kstMirrorTexture mirrorTexture, const kstGuid* iid, void** outBuffer),                      \
      (session, mirrorTexture, iid, outBuffer))                                                                        \
    X(RESULT, kstResult, kst_GetAudioDeviceOutWaveId, (uint32_t * deviceOutId), (deviceOutId))                         \
    X(RESULT, kstResult, kst_GetAudioDeviceInWaveId, (uint32_t * deviceInId), (deviceInId))                            \
    X(RESULT, kstResult, kst_GetAudioDeviceOutGuidStr, (uint16_t * deviceOutStrBuffer), (deviceOutStrBuffer))          \
    X(RESULT, kstResult, kst_GetAudioDeviceOutGuid, (kstGuid * deviceOutGuid), (deviceOutGuid))                        \
    X(RESULT, kstResult, kst_GetAudioDeviceInGuidStr, (uint16_t * deviceInStrBuffer), (deviceInStrBuffer))             \
    X(RESULT, kstResult, kst_GetAudioDeviceInGuid, (kstGuid * deviceInGuid), (deviceInGuid))                           \
    X(RESULT, kstResult, kst_GetInstanceExtensionsVk,                                                                  \
      (kstGraphicsLuid luid, char* extensionNames, uint32_t* inoutExtensionNamesSize),                                 \
      (luid, extensionNames, inoutExtensionNamesSize))                                                                 \
    X(RESULT, kstResult, kst_GetDeviceExtensionsVk,                                                                    \
      (kstGraphicsLuid luid, char* extensionNames, uint32_t* inoutExtensionNamesSize),                                 \
      (luid, extensionNames, inoutExtensionNamesSize))                                                                 \
    X(RESULT, kstResult, kst_GetSessionPhysicalDeviceVk,                                                               \
      (kstSession session, kstGraphicsLuid luid, void* instance, void** outPhysicalDevice),                            \
      (session, luid, instance, outPhysicalDevice))                                                                    \
    X(RESULT, kstResult, kst_SetSynchronizationQueueVk, (kstSession session, void* queue), (session, queue))           \
    X(RESULT, kstResult, kst_CreateTextureSwapChainVk,                                                                 \
      (kstSession session, void* device, const kstTextureSwapChainDesc* desc,                                          \
       kstTextureSwapChain* outTextureSwapChain),                                                                      \
      (session, device, desc, outTextureSwapChain))                                                                    \
    X(RESULT, kstResult, kst_GetTextureSwapChainBufferVk,                                                              \
      (kstSession session, kstTextureSwapChain chain, int32_t index, uint64_t * outImage),                             \
      (session, chain, index, outImage))                                                                               \
    X(RESULT, kstResult, kst_CreateMirrorTextureWithOptionsVk,                                                         \
      (kstSession session, void* device, const kstMirrorTextureDesc* desc, kstMirrorTexture* outMirrorTexture),        \
      (session, device, desc, outMirrorTexture))                                                                       \
    X(RESULT, kstResult, kst_GetMirrorTextureBufferVk,                                                                 \
      (kstSession session, kstMirrorTexture mirrorTexture, uint64_t * outImage), (session, mirrorTexture, outImage))   \
    X(ZERO, uint32_t, kst_GetEnabledCaps, (kstSession session), (session))                                             \
    X(NONE, void, kst_SetEnabledCaps, (kstSession session, uint32_t hmdCaps), (session, hmdCaps))                      \
    X(ZERO, uint32_t, kst_GetTrackingCaps, (kstSession session), (session))                                            \
    X(RESULT, kstResult, kst_ConfigureTracking,                                                                        \
      (kstSession session, uint32_t requestedTrackingCaps, uint32_t requiredTrackingCaps),                             \
      (session, requestedTrackingCaps, requiredTrackingCaps))                                                          \
    X(ZERO, kstTrackingState, kst_GetTrackingStateWithSensorData,                                                      \
      (kstSession session, double absTime, kstBool latencyMarker, kstSensorData* sensorData),                          \
      (session, absTime, latencyMarker, sensorData))                                                                   \
    X(RESULT, kstResult, kst_GetDevicePoses,                                                                           \
      (kstSession session, kstTrackedDeviceType * deviceTypes, int32_t deviceCount, double absTime,                    \
       kstPoseStatef* outDevicePoses),                                                                                 \
      (session, deviceTypes, deviceCount, absTime, outDevicePoses))                                                    \
    X(RESULT, kstResult, kst_InitDesktopWindow, (kstSession session, kstDesktopWindowHandle * outWindowHandle),        \
      (session, outWindowHandle))                                                                                      \
    X(RESULT, kstResult, kst_ShowDesktopWindow, (kstSession session, kstDesktopWindowHandle windowHandle),             \
      (session, windowHandle))                                                                                         \
    X(RESULT, kstResult, kst_HideDesktopWindow, (kstSession session, kstDesktopWindowHandle windowHandle),             \
      (session, windowHandle))                                                                                         \
    X(RESULT, kstResult, kst_GetHybridInputFocus,                                                                      \
      (kstSession session, kstControllerType controllerType, kstHybridInputFocusState * outState),                     \
      (session, controllerType, outState))                                                                             \
    X(RESULT, kstResult, kst_ShowAvatarHands, (kstSession session, kstBool showHands), (session, showHands))           \
    X(RESULT, kstResult, kst_ShowKeyboard, (void), ())                                                                 \
    X(RESULT, kstResult, kst_QueryDistortion, (kstSession session, kstDistortionDesc * outDistortion),                 \
      (session, outDistortion))

/* Looked up separately; a runtime library may lack it. */
#define KST_OPTIONAL_ENTRY_POINTS(X)                                                               \
    X(RESULT, kstResult, kst_ReportClientInfo,                                                     \
      (uint32_t clientBuildId, int32_t productVersion, int32_t majorVersion, int32_t minorVersion, \
       int32_t patchVersion, int32_t buildNumber),                                                 \
      (clientBuildId, productVersion, majorVersion, minorVersion, patchVersion, buildNumber))

#endif /* CT_RUNTIME_KST_ENTRY_LIST_H */
