# Portable devices (WPD over MTP): libmtp on a real machine, simulated
# phones in tests.
set(MODULE_SOURCES
  values.cpp
  formats.cpp
  object_ids.cpp
  vendor_commands.cpp
  wpd_service.cpp
  simulated_phone.cpp
  simulated_device.cpp
  simulated_backend.cpp
  mtp_backend.cpp
  mtp_device.cpp
)
set(MODULE_LINKS PkgConfig::LIBMTP)
