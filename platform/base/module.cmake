# Windows types, error codes and the last error, text and its formatting, case
# folding, time, GUIDs, dotted versions, the debugger channel and handing freed
# heap memory back.
set(MODULE_SOURCES
  text.cpp
  percent_encoding.cpp
  last_error.cpp
  format.cpp
  case.cpp
  time.cpp
  time_text.cpp
  guid.cpp
  debug_output.cpp
  time_zone.cpp
  version.cpp
  memory.cpp
)
set(MODULE_LINKS)

# The case mappings and the Windows names of time zones come from ICU at
# build time, so that no process loads ICU to run.
set(base_tables "${CMAKE_CURRENT_BINARY_DIR}/generated/base")
add_executable(corvana_text_tables "${CMAKE_CURRENT_LIST_DIR}/generate_text_tables.cpp")
target_link_libraries(corvana_text_tables PRIVATE PkgConfig::ICU PkgConfig::ICUI18N)
set_target_properties(corvana_text_tables PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${base_tables}")
add_custom_command(
  OUTPUT "${base_tables}/case_tables.inc" "${base_tables}/zone_names.inc"
  COMMAND corvana_text_tables "${base_tables}/case_tables.inc" "${base_tables}/zone_names.inc"
  DEPENDS corvana_text_tables
  COMMENT "Taking the case mappings and the Windows zone names from ICU"
  VERBATIM)
set(MODULE_GENERATED "${base_tables}/case_tables.inc" "${base_tables}/zone_names.inc")
set(MODULE_INCLUDES "${base_tables}")
