# Winsock over POSIX sockets; the WinINet HTTP client over libcurl.
set(MODULE_SOURCES
  winsock.cpp
  curl_errors.cpp
  http_transfer.cpp
  internet_handles.cpp
  wininet.cpp
  http_query_info.cpp
  connected_state.cpp
  capped_body.cpp
)
set(MODULE_LINKS PkgConfig::LIBCURL)
