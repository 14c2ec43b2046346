list(APPEND CORVANA_PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bstr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/safearray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/creation.cpp
)
