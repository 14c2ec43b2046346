# Internet sharing for a phone's USB network: NetworkManager's shared
# connections through libnm.
set(MODULE_SOURCES
  net_share.cpp
)
set(MODULE_LINKS PkgConfig::LIBNM)
