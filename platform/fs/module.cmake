# Files, folders, temporary and atomically replaced files, known folders, the
# program folder and drive types.
set(MODULE_SOURCES
  paths.cpp
  known_folders.cpp
  folder_tree.cpp
  temp_file.cpp
  owned_temp_folder.cpp
  atomic_file.cpp
  mount_table.cpp
  live_mount_table.cpp
  drive_type.cpp
  path_case.cpp
  writer_temporary.cpp
  path_text.cpp
  trash.cpp
  damaged_file.cpp
  user_files.cpp
  private_places.cpp
  descriptor_io.cpp
)
set(MODULE_LINKS)
