# The suite's Debian package: `cmake --build build --target package` makes
# it with CPack's DEB generator from what the build made. The programs and
# shared objects go into one installation folder with the resources beside
# them (as in the program folder), the helper service's systemd user unit
# into the system's user units, and the maintainer scripts of
# tools/installer/debian call the installer's actions through ScrubberRunner.
# Every target's file is installed OPTIONAL: a package of a partial build holds
# what was built. The package made for users (scripts/package, the package
# preset) builds the target corvana_deliverables only: what the package
# holds and nothing of the tests.

include_guard(GLOBAL)

set(CORVANA_PACKAGE_NAME "corvana-tessaly")
set(CORVANA_INSTALL_DIR "opt/Corvana Tessaly")
set(CORVANA_DRIVER_VERSION "1.0.0")
set(CORVANA_DEBIAN_DIR "${CMAKE_SOURCE_DIR}/tools/installer/debian")

# Programs and shared objects of the program folder; tests, what only tests
# load and the simulated run (it plays a phone of the tests) left out.
function(corvana_collect_installed out folder)
  set(found "")
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source ${target} SOURCE_DIR)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" OR
       source MATCHES "/(tests|bench|fuzz|simulated)(/|$)" OR target MATCHES "_(test|bench|demo)$")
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
# The programs and libraries the package holds and the resources beside them.
add_custom_target(corvana_deliverables)
foreach(resource IN ITEMS Wordhoard Pictorium tsy_settings_data tsy_help VYX_ini firmlift_lang)
  if(TARGET ${resource})
    add_dependencies(corvana_deliverables ${resource})
  endif()
endforeach()
# The programs and libraries of the program folder find those of its
# subfolders too (Tapline links the metadata library of VDQ).
set(CORVANA_TOP_RUN_PATH "$ORIGIN")
foreach(entry IN LISTS CORVANA_INSTALLED)
  if(entry MATCHES "\\|(.+)$")
    set(folder_path "$ORIGIN/${CMAKE_MATCH_1}")
    string(FIND "${CORVANA_TOP_RUN_PATH}:" ":${folder_path}:" known)
    if(known EQUAL -1)
      string(APPEND CORVANA_TOP_RUN_PATH ":${folder_path}")
    endif()
  endif()
endforeach()
foreach(entry IN LISTS CORVANA_INSTALLED)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 target)
  add_dependencies(corvana_deliverables ${target})
  list(LENGTH parts count)
  set(below "")
  if(count GREATER 1)
    list(GET parts 1 below)
  endif()
  # Copied as built and pointed at the installation folder: the build's own
  # path in their run path goes.
  set(destination "${CORVANA_INSTALL_DIR}")
  set(run_path "${CORVANA_TOP_RUN_PATH}")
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
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment \"\${installed}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endif()")
endforeach()

# The resources, texts and settings files the build puts beside the programs,
# and the settings files the programs read that the build does not make,
# with the values the programs take when a key is missing (the helper
# programs' with the first-launch flags an installation sets).
# The settings of the update checks (which name the update servers), of the
# helper programs and of the logging are the administrator's to change:
# they lie in /etc/corvana-tessaly, where dpkg keeps a change across
# upgrades, and the program folder's files link there.
set(CORVANA_ADMINISTERED_SETTINGS "${CORVANA_BIN_DIR}/Renewgate.ini"
  "${CORVANA_BIN_DIR}/FWLConfig.ini" "${CORVANA_DEBIAN_DIR}/CorvaHelperConfig.ini"
  "${CORVANA_DEBIAN_DIR}/Ledgerline.ini")
set(CORVANA_PROGRAM_SETTINGS "${CORVANA_DEBIAN_DIR}/PhoneIcon.ini"
  "${CORVANA_DEBIAN_DIR}/modeswitch.ini" "${CORVANA_DEBIAN_DIR}/DUdazoVodiv.ini")
set(CORVANA_SETTINGS_DIR "etc/corvana-tessaly")
set(excluded "")
foreach(file IN LISTS CORVANA_ADMINISTERED_SETTINGS)
  get_filename_component(name "${file}" NAME)
  list(APPEND excluded PATTERN "${name}" EXCLUDE)
endforeach()
install(DIRECTORY "${CORVANA_BIN_DIR}/" DESTINATION "${CORVANA_INSTALL_DIR}"
  FILES_MATCHING PATTERN "*.nls" PATTERN "*.res" PATTERN "*.config" PATTERN "*.ini"
                 PATTERN "*.rules" PATTERN "lang.xml" PATTERN "FWLLang.xml"
                 PATTERN "CORVANATESSALY_*.html" ${excluded})
install(FILES ${CORVANA_PROGRAM_SETTINGS} DESTINATION "${CORVANA_INSTALL_DIR}")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging")
set(CORVANA_CONFFILES "")
foreach(file IN LISTS CORVANA_ADMINISTERED_SETTINGS)
  get_filename_component(name "${file}" NAME)
  install(FILES "${file}" DESTINATION "${CORVANA_SETTINGS_DIR}")
  file(CREATE_LINK "/${CORVANA_SETTINGS_DIR}/${name}" "${CMAKE_BINARY_DIR}/packaging/${name}"
    SYMBOLIC)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/${name}" DESTINATION "${CORVANA_INSTALL_DIR}")
  string(APPEND CORVANA_CONFFILES "/${CORVANA_SETTINGS_DIR}/${name}\n")
endforeach()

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

# Menu entries and commands for the main program and the settings program.
install(FILES "${CORVANA_DEBIAN_DIR}/corvana-tessaly.desktop"
              "${CORVANA_DEBIAN_DIR}/corvana-tessaly-settings.desktop"
  DESTINATION "usr/share/applications")
install(FILES "${CORVANA_DEBIAN_DIR}/corvana-tessaly.svg"
              "${CORVANA_DEBIAN_DIR}/corvana-tessaly-settings.svg"
  DESTINATION "usr/share/icons/hicolor/scalable/apps")
foreach(command IN ITEMS "corvana-tessaly|TSY" "corvana-tessaly-settings|TSYCC")
  string(REPLACE "|" ";" command "${command}")
  list(GET command 0 name)
  list(GET command 1 program)
  file(CREATE_LINK "/${CORVANA_INSTALL_DIR}/${program}" "${CMAKE_BINARY_DIR}/packaging/${name}"
    SYMBOLIC)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/${name}" DESTINATION "usr/bin")
endforeach()
# The manual page, the changelog and the copyright notice Debian asks of a
# package; compressed as Debian keeps them (no time stamp, so every build
# makes the same bytes).
set(CORVANA_DOC_DIR "usr/share/doc/${CORVANA_PACKAGE_NAME}")
configure_file("${CORVANA_DEBIAN_DIR}/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
configure_file("${CORVANA_DEBIAN_DIR}/corvana-tessaly.1" "${CMAKE_BINARY_DIR}/packaging/corvana-tessaly.1"
  COPYONLY)
foreach(file IN ITEMS changelog corvana-tessaly.1)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/${file}.gz"
    COMMAND gzip -9nf -k "${CMAKE_BINARY_DIR}/packaging/${file}"
    DEPENDS "${CMAKE_BINARY_DIR}/packaging/${file}")
  list(APPEND CORVANA_PACKAGE_DOCS "${CMAKE_BINARY_DIR}/packaging/${file}.gz")
endforeach()
add_custom_target(corvana_package_docs ALL DEPENDS ${CORVANA_PACKAGE_DOCS})
add_dependencies(corvana_deliverables corvana_package_docs)
install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz" "${CORVANA_DEBIAN_DIR}/copyright"
  DESTINATION "${CORVANA_DOC_DIR}")
install(FILES "${CMAKE_BINARY_DIR}/packaging/corvana-tessaly.1.gz" DESTINATION "usr/share/man/man1")
file(CREATE_LINK "corvana-tessaly.1.gz" "${CMAKE_BINARY_DIR}/packaging/corvana-tessaly-settings.1.gz"
  SYMBOLIC)
install(FILES "${CMAKE_BINARY_DIR}/packaging/corvana-tessaly-settings.1.gz"
  DESTINATION "usr/share/man/man1")
install(FILES "${CORVANA_DEBIAN_DIR}/lintian-overrides" DESTINATION "usr/share/lintian/overrides"
  RENAME "${CORVANA_PACKAGE_NAME}")

# The suite's public signing key, which the helper updater checks a
# downloaded installer against (the tests sign with a key of their own).
install(FILES "${CMAKE_SOURCE_DIR}/helper/updater/corvana-helper.gpg"
  DESTINATION "${CORVANA_INSTALL_DIR}")

set(CORVANA_PACKAGE_DIR "/${CORVANA_INSTALL_DIR}")
# What the maintainer scripts share.
file(READ "${CORVANA_DEBIAN_DIR}/close-programs.sh" CORVANA_CLOSE_PROGRAMS)
file(READ "${CORVANA_DEBIAN_DIR}/machine-folders.sh" CORVANA_MACHINE_FOLDERS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CORVANA_DEBIAN_DIR}/close-programs.sh" "${CORVANA_DEBIAN_DIR}/machine-folders.sh")
foreach(script IN ITEMS preinst postinst prerm postrm)
  configure_file("${CMAKE_SOURCE_DIR}/tools/installer/debian/${script}.in"
    "${CMAKE_BINARY_DIR}/packaging/${script}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
  list(APPEND CORVANA_MAINTAINER_SCRIPTS "${CMAKE_BINARY_DIR}/packaging/${script}")
endforeach()
# What the package puts below /etc is the administrator's to change.
if(TARGET CorvaHelperAgent)
  string(APPEND CORVANA_CONFFILES "/etc/xdg/autostart/CorvaHelperAgent.desktop\n")
endif()
file(WRITE "${CMAKE_BINARY_DIR}/packaging/conffiles" "${CORVANA_CONFFILES}")
list(APPEND CORVANA_MAINTAINER_SCRIPTS "${CMAKE_BINARY_DIR}/packaging/conffiles")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${CORVANA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Corvana")
set(CPACK_PACKAGE_VERSION "${CORVANA_PACKAGE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Connects Corvana phones to the PC over USB")
set(CPACK_PACKAGE_DESCRIPTION
  "Syncs music, photos, videos, podcasts and contacts with a Corvana phone,\nbacks it up and updates its software.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvana <support@corvana.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
# Depends are what the programs and libraries link (dpkg-shlibdeps), the
# suite's own libraries found beside them; what they start by name besides.
# The tray agent's web engine is named too: its page process comes with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CORVANA_BIN_DIR}" "${CORVANA_BIN_DIR}/VDQ")
# Qt's image-format plug-ins read and write the TIFFs among the pictures.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gpgv, qt6-image-formats-plugins, libqt6webenginewidgets6")
if(CORVANA_SANITIZE)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libasan8, libubsan1")
endif()
# gsettings reads the desktop's proxy settings; LibreOffice turns office
# documents into PDFs for their thumbnails.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "systemd, udev, udisks2, libglib2.0-bin, libreoffice-writer-nogui | libreoffice-writer, libreoffice-calc-nogui | libreoffice-calc, libreoffice-impress-nogui | libreoffice-impress")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CORVANA_MAINTAINER_SCRIPTS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Debian's archive takes xz; a Debug build's package for the tests packs
# faster with zstd.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
else()
  set(CPACK_DEBIAN_COMPRESSION_TYPE "zstd")
endif()
# A package for users is stripped; one of a Debug build keeps what a
# debugger needs.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(CPACK_STRIP_FILES ON)
else()
  set(CPACK_STRIP_FILES OFF)
endif()
include(CPack)
