# The user's login session: whether this user's session is the active one
# on a seat (logind) and the environment the user's service manager gives
# the programs it starts (systemd --user), both over D-Bus through GIO.
set(MODULE_SOURCES
  active_session.cpp
  bus_call.cpp
  manager_environment.cpp
)
set(MODULE_LINKS PkgConfig::GIO)
