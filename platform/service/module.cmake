# The service control layer: the helper service as a systemd user service,
# scheduled tasks as systemd user timers.
set(MODULE_SOURCES
  user_units.cpp
)
set(MODULE_LINKS)
