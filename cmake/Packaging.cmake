# Desktop integration (menu entry, AppStream metadata, icon, manual pages) and
# the Debian packages:
#   camera-tool            the tool (component "tool")
#   camera-tool-simulator  the stand-ins for a bare machine (component "simulator")
# each with a -dbgsym package holding its debug information. Build them with
# `cmake --build build --target debs` (into build/debs); packaging/build-debs.sh
# says how.

set(CT_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# Who the packages name as their maintainer (Debian's DEBFULLNAME and
# DEBEMAIL when both are set).
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(CT_DEFAULT_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(CT_DEFAULT_PACKAGE_MAINTAINER "camera_tool developers <camera-tool@example.org>")
endif()
set(CT_PACKAGE_MAINTAINER "${CT_DEFAULT_PACKAGE_MAINTAINER}" CACHE STRING
  "Maintainer of the Debian packages, as \"Name <address>\"")

install(FILES ${CT_PACKAGING_DIR}/camera_tool.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tool)
install(FILES ${CT_PACKAGING_DIR}/io.github.camera_tool.CameraTool.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT tool)
install(FILES ${CT_PACKAGING_DIR}/camera_tool.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tool)
install(FILES ${CT_PACKAGING_DIR}/camera_tool_256.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME camera_tool.png COMPONENT tool)

# Manual pages, one per program, installed compressed as Debian expects.
find_program(CT_GZIP gzip REQUIRED)
set(CT_MAN_PAGES "")
function(ct_install_man_page page component)
  set(compressed ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CT_GZIP} -9nc ${CT_PACKAGING_DIR}/${page} > ${compressed}
    DEPENDS ${CT_PACKAGING_DIR}/${page}
    COMMENT "Compressing the manual page ${page}")
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  set(CT_MAN_PAGES ${CT_MAN_PAGES} ${compressed} PARENT_SCOPE)
endfunction()
ct_install_man_page(camera_tool.1 tool)
ct_install_man_page(camera_tool_crash_reporter.1 tool)
ct_install_man_page(ct_simctl.1 simulator)
ct_install_man_page(ct_headset_service.1 simulator)
add_custom_target(ct_man_pages ALL DEPENDS ${CT_MAN_PAGES})

set(CT_DEBS_DIR ${CMAKE_BINARY_DIR}/debs)
add_custom_target(debs
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CT_DEBS_DIR}
  COMMAND bash ${CT_PACKAGING_DIR}/build-debs.sh ${CMAKE_BINARY_DIR} ${CT_DEBS_DIR} ${PROJECT_VERSION}
          ${CT_PACKAGE_MAINTAINER}
  COMMENT "Making the Debian packages in ${CT_DEBS_DIR}"
  VERBATIM)
# The packages hold what ct_install_tool and ct_install_simulator install, all
# of which is declared by the end of the configuration.
function(ct_add_package_dependencies)
  get_property(installed GLOBAL PROPERTY CT_INSTALLED_TARGETS)
  add_dependencies(debs ${installed} ct_man_pages ct_assets)
endfunction()
cmake_language(DEFER CALL ct_add_package_dependencies)
