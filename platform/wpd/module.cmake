# Portable devices (WPD over MTP): libmtp on a real machine, simulated
# phones in tests.
set(MODULE_SOURCES
  values.cpp
  formats.cpp
  object_ids.cpp
  ptp.cpp
  vendor_commands.cpp
  wpd_service.cpp
  mtp_backend.cpp
  mtp_device.cpp
  mtp_device_data.cpp
  mtp_device_events.cpp
  mtp_device_properties.cpp
  mtp_persistent_ids.cpp
  usbfs_channel.cpp
)
set(MODULE_LINKS PkgConfig::LIBMTP)

# The backends a test installs itself: the simulated phones, and a libmtp
# backend of its own (the objects of the sources named, which include the
# tables the simulated phones share with it).
set(MODULE_BACKEND_SOURCES simulated_phone.cpp simulated_device.cpp simulated_backend.cpp
  simulated_mtp.cpp)
set(MODULE_BACKEND_OBJECTS mtp_backend.cpp mtp_device.cpp mtp_device_data.cpp mtp_device_events.cpp
  mtp_device_properties.cpp mtp_persistent_ids.cpp usbfs_channel.cpp formats.cpp vendor_commands.cpp
  ptp.cpp)
