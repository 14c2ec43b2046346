# The logging library as every caller reaches it: its logger interface, the
# loader that binds "Ledgerline.so" by name, the logger a library's users
# share, and the guard that turns an exception at an export into a failure
# and a log line.
set(MODULE_SOURCES
  ledgerline_client.cpp
  export_guard.cpp
  shared_logger.cpp
)
set(MODULE_LINKS)
