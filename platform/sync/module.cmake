# Kernel objects and their handles: events, mutexes (named ones across
# processes), threads, waits and file locks.
set(MODULE_SOURCES
  kernel_object.cpp
  event.cpp
  mutex.cpp
  thread.cpp
  wait.cpp
  file_lock.cpp
)
set(MODULE_LINKS)
