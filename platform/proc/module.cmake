list(APPEND CORVANA_PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/process_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_execute.cpp
)
