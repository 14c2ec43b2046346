# Winsock over POSIX sockets.
set(MODULE_SOURCES
  winsock.cpp
)
set(MODULE_LINKS)
