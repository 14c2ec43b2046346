# The DHCP lease of a network interface as Linux keeps it: NetworkManager's
# (through libnm), else systemd-networkd's lease file, else ISC dhclient's.
set(MODULE_SOURCES
  dhcp_lease.cpp
  dhclient_lease.cpp
)
set(MODULE_LINKS PkgConfig::LIBNM)
