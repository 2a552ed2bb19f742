# Desktop integration (menu entry, icon, manual page) and the Debian packages:
#   camera-tool            the tool (component "tool")
#   camera-tool-simulator  the stand-ins for a bare machine (component "simulator")
# Build them with `cpack -G DEB` in the build folder.

set(CT_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(FILES ${CT_PACKAGING_DIR}/camera_tool.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tool)
install(FILES ${CT_PACKAGING_DIR}/camera_tool.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tool)
install(FILES ${CT_PACKAGING_DIR}/camera_tool_256.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME camera_tool.png COMPONENT tool)

# Manual pages are installed compressed, as Debian expects.
find_program(CT_GZIP gzip REQUIRED)
set(CT_MAN_PAGE ${CMAKE_BINARY_DIR}/packaging/camera_tool.1.gz)
add_custom_command(OUTPUT ${CT_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CT_GZIP} -9nc ${CT_PACKAGING_DIR}/camera_tool.1 > ${CT_MAN_PAGE}
  DEPENDS ${CT_PACKAGING_DIR}/camera_tool.1
  COMMENT "Compressing the manual page")
add_custom_target(ct_man_page ALL DEPENDS ${CT_MAN_PAGE})
install(FILES ${CT_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

set(CPACK_PACKAGE_NAME camera-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "camera_tool developers")
set(CPACK_PACKAGE_CONTACT "camera_tool developers <camera-tool@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Calibrates an external video camera for mixed-reality capture")
set(CPACK_PACKAGE_DESCRIPTION
  "camera_tool measures a video camera's intrinsics, finds its pose in a VR headset's tracking\nspace or on a tracked controller, sets chroma-key parameters with a live preview, and hands\nthe result on as a camera profile file and to the VR runtime.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Unstripped: the crash reporter names the functions of a crash's stacks from
# the program's own symbols.
set(CPACK_STRIP_FILES OFF)

set(CPACK_COMPONENTS_ALL tool simulator)
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME "camera_tool")
set(CPACK_COMPONENT_SIMULATOR_DISPLAY_NAME "Simulated headset runtime, world and cameras")
set(CPACK_COMPONENT_SIMULATOR_DEPENDS tool)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME camera-tool)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME camera-tool-simulator)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION devel)
# CPack puts the common summary first; each package's own text follows it.
set(CPACK_DEBIAN_TOOL_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION
  "This package holds stand-ins for a machine without a headset or a camera: a simulated VR\nruntime library, a simulated world with its control program ct_simctl, the world's camera\nand stereo camera as capture devices for camera_tool --virtual-camera, and a standalone\nheadset service.")
# Dependencies from the libraries the programs link (dpkg-shlibdeps); the
# simulator package also needs the tool it plugs into.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CT_INSTALL_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The file choosers the tool starts for loading and saving profiles.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "zenity | kdialog")

include(CPack)
