# The DHCP lease of a network interface as Linux keeps it: NetworkManager's
# (through libnm), else systemd-networkd's lease file.
set(MODULE_SOURCES
  dhcp_lease.cpp
)
set(MODULE_LINKS PkgConfig::LIBNM)
