# Process snapshots and ShellExecute.
set(MODULE_SOURCES
  process_snapshot.cpp
  shell_execute.cpp
)
set(MODULE_LINKS)
