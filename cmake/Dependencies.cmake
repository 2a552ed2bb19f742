# Every outside library of the project, found once, here. Subsystems link the
# targets below and never look for a library themselves.
#
#   ct_opencv                     OpenCV core, imgproc, calib3d, features2d, flann
#   ct_opencv_<module>            one OpenCV module (core, imgproc, calib3d,
#                                 features2d, flann, imgcodecs, videoio)
#   tinyxml2::tinyxml2, nlohmann_json::nlohmann_json
#   PkgConfig::CT_SDL2, PkgConfig::CT_IMGUI, PkgConfig::CT_EPOXY,
#   PkgConfig::CT_LIBDW, PkgConfig::CT_V4L2, PkgConfig::CT_OPENXR (the OpenXR loader),
#   PkgConfig::CT_TURBOJPEG (JPEG decoding of motion-JPEG cameras)
#   Threads::Threads; GTest::* with CT_BUILD_TESTS; benchmark::benchmark with CT_BUILD_BENCH
#   CT_IMGUI_OPENGL3_SOURCE, CT_IMGUI_BACKENDS_INCLUDE_DIR with CT_SANITIZE

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# OpenCV from the Debian -dev packages. Those ship neither a CMake config nor a
# pkg-config file unless the umbrella package is installed, so the headers and
# libraries are taken from their usual places.
find_path(CT_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(ct_opencv INTERFACE)
foreach(module core imgproc calib3d features2d flann imgcodecs videoio)
  find_library(CT_OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  add_library(ct_opencv_${module} INTERFACE)
  target_include_directories(ct_opencv_${module} SYSTEM INTERFACE ${CT_OPENCV_INCLUDE_DIR})
  target_link_libraries(ct_opencv_${module} INTERFACE ${CT_OPENCV_${module}_LIBRARY})
  if(NOT module MATCHES "imgcodecs|videoio")
    target_link_libraries(ct_opencv INTERFACE ct_opencv_${module})
  endif()
endforeach()

find_package(tinyxml2 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

pkg_check_modules(CT_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(CT_IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(CT_EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(CT_LIBDW REQUIRED IMPORTED_TARGET libdw)
pkg_check_modules(CT_V4L2 REQUIRED IMPORTED_TARGET libv4l2)
pkg_check_modules(CT_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(CT_OPENXR REQUIRED IMPORTED_TARGET openxr)

# Sanitizer builds compile ImGui's OpenGL3 back-end from the source the -dev
# package ships as an example (src/platform says why).
if(CT_SANITIZE)
  find_file(CT_IMGUI_OPENGL3_SOURCE imgui_impl_opengl3.cpp
    PATHS /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH REQUIRED)
  find_path(CT_IMGUI_BACKENDS_INCLUDE_DIR imgui_impl_opengl3.h PATH_SUFFIXES imgui/backends REQUIRED)
endif()

if(CT_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(CT_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
