# COM objects, class factories, creation by CLSID or ProgID, self-
# registration, BSTR, VARIANT, SAFEARRAY, records, the global interface
# table and streams over files and memory.
set(MODULE_SOURCES
  bstr.cpp
  variant.cpp
  safearray.cpp
  record_info.cpp
  registration.cpp
  creation.cpp
  global_table.cpp
  stream_objects.cpp
)
set(MODULE_LINKS)
