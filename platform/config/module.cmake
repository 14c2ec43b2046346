# INI profile functions with Windows semantics, and the registry over a file-
# backed store.
set(MODULE_SOURCES
  ini_encoding.cpp
  ini_document.cpp
  profile.cpp
  registry_key.cpp
  registry_store.cpp
  registry.cpp
)
set(MODULE_LINKS)
