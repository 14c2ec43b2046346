# Devices: enumeration and hot-plug over libudev (or the simulated tree of
# the tests), the Windows-shaped names of devices, volumes and drive letters.
pkg_check_modules(CORVANA_LIBUDEV REQUIRED IMPORTED_TARGET libudev)
list(APPEND CORVANA_PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_descriptors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_interface_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mount_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulated_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udev_backend.cpp
)
list(APPEND CORVANA_PLATFORM_LINKS PkgConfig::CORVANA_LIBUDEV)
