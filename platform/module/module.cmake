# Libraries loaded by name from the program folder, module file names and
# resource files.
set(MODULE_SOURCES
  library.cpp
  resource_file.cpp
)
set(MODULE_LINKS ${CMAKE_DL_LIBS})
