# Where an install puts things, and the two install components:
#   tool       camera_tool, its crash reporter, the assets, the desktop entry,
#              icon and manual page
#   simulator  the stand-ins for a bare machine (runtime library, world, world
#              camera, stereo SDK, headset service, control program)
# Nothing installed refers to the build tree: programs find their private
# libraries, modules and assets relative to their own folder, so an installed
# tree can be moved.
include(GNUInstallDirs)

set(CT_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
# Private libraries and modules: a fixed name the programs look for relative to
# bin/ (../lib/camera_tool), whatever the platform's library folder is.
set(CT_INSTALL_PRIVATE_LIBDIR lib/camera_tool)
set(CT_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/camera_tool)

# ct_install_tool(TARGETS ...): programs of the tool, into bin/. They link no
# library of ours, but load some at run time by bare name (the stereo SDK):
# their run path names the folder beside them in the build tree, and the
# private library folder when installed. It is written as DT_RPATH, which the
# loader also consults for the dependencies of libraries the program loads
# later; the runtime library is loaded through a descriptor (/proc/self/fd/N),
# where its own $ORIGIN cannot name its folder.
function(ct_install_tool)
  cmake_parse_arguments(I "" "" "TARGETS" ${ARGN})
  foreach(target IN LISTS I_TARGETS)
    set_target_properties(${target} PROPERTIES
      BUILD_RPATH "$ORIGIN"
      INSTALL_RPATH "$ORIGIN/../${CT_INSTALL_PRIVATE_LIBDIR}")
    target_link_options(${target} PRIVATE LINKER:--disable-new-dtags)
  endforeach()
  install(TARGETS ${I_TARGETS} RUNTIME DESTINATION ${CT_INSTALL_BINDIR} COMPONENT tool)
  set_property(GLOBAL APPEND PROPERTY CT_INSTALLED_TARGETS ${I_TARGETS})
endfunction()

# ct_install_simulator(TARGETS ...): stand-ins; programs into bin/, shared
# libraries and modules into the private library folder, where the programs'
# and libraries' run paths find them (no ldconfig: the folder is private).
function(ct_install_simulator)
  cmake_parse_arguments(I "" "" "TARGETS" ${ARGN})
  foreach(target IN LISTS I_TARGETS)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CT_INSTALL_PRIVATE_LIBDIR}")
    else()
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
  endforeach()
  install(TARGETS ${I_TARGETS}
    RUNTIME DESTINATION ${CT_INSTALL_BINDIR} COMPONENT simulator
    LIBRARY DESTINATION ${CT_INSTALL_PRIVATE_LIBDIR} COMPONENT simulator NAMELINK_SKIP)
  set_property(GLOBAL APPEND PROPERTY CT_INSTALLED_TARGETS ${I_TARGETS})
endfunction()
