# The logging library as every caller reaches it: its logger interface and
# the loader that binds "Ledgerline.so" by name.
set(MODULE_SOURCES
  ledgerline_client.cpp
)
set(MODULE_LINKS)
