# COM objects, class factories, creation by CLSID or ProgID, self-
# registration, BSTR, VARIANT, SAFEARRAY and records.
set(MODULE_SOURCES
  bstr.cpp
  variant.cpp
  safearray.cpp
  record_info.cpp
  registration.cpp
  creation.cpp
)
set(MODULE_LINKS)
