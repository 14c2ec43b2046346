list(APPEND CORVANA_PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ini_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ini_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile.cpp
)
list(APPEND CORVANA_PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/registry_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
)
