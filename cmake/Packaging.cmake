# The suite's Debian package: `cmake --build build --target package` makes
# it with CPack's DEB generator from what the build made. The programs and
# shared objects go into one installation folder with the resources beside
# them (as in the program folder), the helper service's systemd user unit
# into the system's user units, and the maintainer scripts of
# tools/installer/debian call the installer's actions through ScrubberRunner.
# Every target's file is installed OPTIONAL: a package of a partial build holds
# what was built.

include_guard(GLOBAL)

set(CORVANA_PACKAGE_VERSION "1.0.0" CACHE STRING "The version of the suite's Debian package")
set(CORVANA_INSTALL_DIR "opt/Corvana Tessaly")
set(CORVANA_DRIVER_VERSION "1.0.0")

# Programs and shared objects of the program folder, tests and what only
# tests load left out.
function(corvana_collect_installed out folder)
  set(found "")
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source ${target} SOURCE_DIR)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" OR
       source MATCHES "/(tests|bench|fuzz)(/|$)" OR target MATCHES "_(test|bench|demo)$")
      continue()
    endif()
    get_target_property(library_dir ${target} LIBRARY_OUTPUT_DIRECTORY)
    get_target_property(runtime_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    set(output "${CORVANA_BIN_DIR}")
    if(type STREQUAL "EXECUTABLE" AND runtime_dir)
      set(output "${runtime_dir}")
    elseif(NOT type STREQUAL "EXECUTABLE" AND library_dir)
      set(output "${library_dir}")
    endif()
    if(output STREQUAL CORVANA_BIN_DIR OR output MATCHES "^${CORVANA_BIN_DIR}/")
      file(RELATIVE_PATH below "${CORVANA_BIN_DIR}" "${output}")
      list(APPEND found "${target}|${below}")
    endif()
  endforeach()
  get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    corvana_collect_installed(inner "${child}")
    list(APPEND found ${inner})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

corvana_collect_installed(CORVANA_INSTALLED "${CMAKE_SOURCE_DIR}")
foreach(entry IN LISTS CORVANA_INSTALLED)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 target)
  list(LENGTH parts count)
  set(below "")
  if(count GREATER 1)
    list(GET parts 1 below)
  endif()
  # Copied as built and pointed at the installation folder: the build's own
  # path in their run path goes.
  set(destination "${CORVANA_INSTALL_DIR}")
  set(run_path "$ORIGIN")
  if(below)
    string(APPEND destination "/${below}")
    set(run_path "$ORIGIN:$ORIGIN/..")
  endif()
  # A sanitized clang build's programs need the compiler's shared ASan
  # runtime; a package of such a build runs on the machine that built it.
  if(CORVANA_ASAN_RUNTIME_DIR)
    string(APPEND run_path ":${CORVANA_ASAN_RUNTIME_DIR}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    install(PROGRAMS "$<TARGET_FILE:${target}>" DESTINATION "${destination}" OPTIONAL)
  else()
    install(FILES "$<TARGET_FILE:${target}>" DESTINATION "${destination}" OPTIONAL)
  endif()
  install(CODE "
    set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    if(EXISTS \"\${installed}\")
      file(RPATH_SET FILE \"\${installed}\" NEW_RPATH \"${run_path}\")
    endif()")
endforeach()

# The resources and settings files the build puts beside the programs.
install(DIRECTORY "${CORVANA_BIN_DIR}/" DESTINATION "${CORVANA_INSTALL_DIR}"
  FILES_MATCHING PATTERN "*.nls" PATTERN "*.res" PATTERN "*.config" PATTERN "*.ini"
                 PATTERN "*.rules")

if(TARGET CorvaHelperService)
  # The unit the helper service's own -install writes, for every user.
  set(CORVANA_SERVICE_PROGRAM "/${CORVANA_INSTALL_DIR}/CorvaHelperService")
  configure_file("${CMAKE_SOURCE_DIR}/tools/installer/debian/CorvaHelper.service.in"
    "${CMAKE_BINARY_DIR}/packaging/CorvaHelper.service" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/CorvaHelper.service"
    DESTINATION "usr/lib/systemd/user")
endif()

if(TARGET CorvaHelperAgent)
  # The tray agent starts with every user's session, as its own -install
  # makes it start with one user's.
  set(CORVANA_AGENT_PROGRAM "/${CORVANA_INSTALL_DIR}/CorvaHelperAgent")
  configure_file("${CMAKE_SOURCE_DIR}/tools/installer/debian/CorvaHelperAgent.desktop.in"
    "${CMAKE_BINARY_DIR}/packaging/CorvaHelperAgent.desktop" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/CorvaHelperAgent.desktop"
    DESTINATION "etc/xdg/autostart")
endif()

set(CORVANA_PACKAGE_DIR "/${CORVANA_INSTALL_DIR}")
foreach(script IN ITEMS preinst postinst prerm postrm)
  configure_file("${CMAKE_SOURCE_DIR}/tools/installer/debian/${script}.in"
    "${CMAKE_BINARY_DIR}/packaging/${script}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
  list(APPEND CORVANA_MAINTAINER_SCRIPTS "${CMAKE_BINARY_DIR}/packaging/${script}")
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvana-tessaly")
set(CPACK_PACKAGE_VENDOR "Corvana")
set(CPACK_PACKAGE_VERSION "${CORVANA_PACKAGE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Connects Corvana phones to the PC over USB")
set(CPACK_PACKAGE_DESCRIPTION
  "Syncs music, photos, videos, podcasts and contacts with a Corvana phone, backs it up and updates its software.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvana <support@corvana.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6widgets6, libqt6gui6, libqt6core6, libtinyxml2-9, libxml2, libsqlite3-0, libcurl4, libusb-1.0-0, libudev1, libmtp9, libicu72, liblog4cxx15, libtag1v5, libavformat59, libavcodec59, libswscale6, libswresample4, libexif12, libcdio19, libnm0, libjsoncpp25")
if(CORVANA_SANITIZE)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libasan8, libubsan1")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd, udev, udisks2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CORVANA_MAINTAINER_SCRIPTS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE "zstd")
set(CPACK_STRIP_FILES OFF)
include(CPack)
