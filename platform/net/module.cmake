# Winsock over POSIX sockets; the WinINet HTTP client over libcurl; WinHTTP's
# proxy discovery (the DHCP leases of the dhcp module, DNS, the scripts run
# by pacparser) and the desktops' proxy settings; the owner of a local connection's peer and the
# local sockets' names.
set(MODULE_SOURCES
  winsock.cpp
  curl_errors.cpp
  http_transfer.cpp
  internet_handles.cpp
  wininet.cpp
  http_query_info.cpp
  connected_state.cpp
  capped_body.cpp
  proxy_discovery.cpp
  proxy_script.cpp
  user_proxy.cpp
  gnome_proxy.cpp
  kde_proxy.cpp
  proxy_list.cpp
)
set(MODULE_LINKS PkgConfig::LIBCURL Pacparser::Pacparser)
# Uses no libcurl: built into the core library for every local link.
set(MODULE_CORE_SOURCES peer_owner.cpp local_socket.cpp)
