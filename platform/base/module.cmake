# Windows types, error codes and the last error, text and its formatting, case
# folding, time, GUIDs and the debugger channel.
set(MODULE_SOURCES
  text.cpp
  percent_encoding.cpp
  last_error.cpp
  format.cpp
  case.cpp
  time.cpp
  guid.cpp
  debug_output.cpp
  time_zone.cpp
)
set(MODULE_LINKS PkgConfig::ICU PkgConfig::ICUI18N)
