# Records and database tables generated at build time from a COM server's
# table files by generate_tables.py (the format is in its help text).
#
# tablegen_generate(<prefix> NAME <Name> FOLDER <folder below the source root>
#                   TABLES <table file> ...)
# (a table file named from the current source folder, or by its whole path)
# sets <prefix>_SOURCES (the generated files, to add to the target that
# compiles them) and <prefix>_INCLUDE (the folder to add to its include
# path, so that "<folder>/<Name>Records.h" and the others are found).
include_guard(GLOBAL)

function(tablegen_generate prefix)
  # Found from the function's own folder: the include guard keeps a variable
  # set beside it from reaching a second including folder.
  set(TABLEGEN_SCRIPT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/generate_tables.py")
  cmake_parse_arguments(A "" "NAME;FOLDER" "TABLES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated")
  set(files
    "${out}/${A_FOLDER}/${A_NAME}Records.h"
    "${out}/${A_FOLDER}/${A_NAME}RecordDescriptors.cpp"
    "${out}/${A_FOLDER}/${A_NAME}Columns.h"
    "${out}/${A_FOLDER}/${A_NAME}Tables.h")
  set(tables "")
  foreach(table IN LISTS A_TABLES)
    cmake_path(ABSOLUTE_PATH table BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND tables "${table}")
  endforeach()
  add_custom_command(
    OUTPUT ${files}
    COMMAND Python3::Interpreter "${TABLEGEN_SCRIPT}" --name ${A_NAME} --folder ${A_FOLDER}
            --out "${out}" ${tables}
    DEPENDS "${TABLEGEN_SCRIPT}" ${tables}
    COMMENT "Generating the records and tables of ${A_NAME}"
    VERBATIM)
  set(${prefix}_SOURCES ${files} PARENT_SCOPE)
  set(${prefix}_INCLUDE "${out}" PARENT_SCOPE)
endfunction()
