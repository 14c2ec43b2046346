# Devices: enumeration and hot-plug over libudev (or the simulated tree of the
# tests), transfers on USB interfaces over libusb-1.0, the Windows-shaped
# names of devices, volumes and drive letters.
set(MODULE_SOURCES
  usb_descriptors.cpp
  usb_interface_classes.cpp
  device_tree.cpp
  device_service.cpp
  device_queries.cpp
  udev_backend.cpp
  settle.cpp
  usb_io.cpp
  usb_libusb.cpp
  scsi_io.cpp
  scsi_pass_through.cpp
)
set(MODULE_LINKS PkgConfig::LIBUDEV PkgConfig::LIBUSB)
# The names and the drive letter table use neither: they are the core
# library's, for the components that map drive paths only.
set(MODULE_CORE_SOURCES identity.cpp mount_table.cpp)

# The backends a test installs itself: the simulated tree, and a udev
# backend of its own (the objects of the sources named).
set(MODULE_BACKEND_SOURCES simulated_backend.cpp)
set(MODULE_BACKEND_OBJECTS udev_backend.cpp usb_libusb.cpp scsi_pass_through.cpp)
