#pragma once

// The WinINet HTTP client the suite's callers are written against, over
// libcurl. A session (InternetOpenW) holds the user agent and the proxy
// rule, a connection (InternetConnectW) the server, port and credentials, a
// request (HttpOpenRequestW) the verb, path and headers; a named proxy may
// be a list whose entries name their scheme ("http=cache:3128
// https=secure:8443 socks=s:1080"), a request taking the one of its scheme,
// else one that names none, else the SOCKS one, else going direct.
// HttpSendRequestW sends a request and returns once the reply's status and
// headers are in, and InternetReadFile streams the body. Closing a handle closes the handles made
// from it, and a call blocked on a request (connecting, sending, reading)
// returns ERROR_INTERNET_OPERATION_CANCELLED when another thread closes it:
// that is how a transfer is aborted.
//
// Guarantees: the headers on the wire are the ones the caller set plus Host,
// User-Agent (when the session has one) and Content-Length (when a body is
// sent); no Accept, Expect or implied Content-Type. Failures set the last
// error to the WinINet code (ERROR_INTERNET_*); the table from curl's codes
// is in curl_errors.cpp. Time-outs set on a handle hold for the handles made
// from it unless these set their own; 0 and 0xFFFFFFFF mean none.
// Not provided: a URL cache (the cache flags are accepted and mean nothing,
// every request goes to the server), cookies, connection reuse between
// requests (each request has its own connection), asynchronous mode and
// status callbacks, FTP and Gopher.
// Cost: one connection per request; an unread body is held in memory up to
// 256 KiB, after which the transfer waits for the reader.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

// Access types of InternetOpenW.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// Request flags.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;

// Options of InternetSetOptionW (DWORD values, milliseconds).
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_DATA_SEND_TIMEOUT = 7;
constexpr DWORD INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8;

// HttpAddRequestHeadersW modifiers.
constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// HttpQueryInfoW levels and modifiers.
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_DATE = 9;
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
constexpr DWORD HTTP_QUERY_RAW_HEADERS = 21;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_CONTENT_ENCODING = 29;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_SERVER = 37;
constexpr DWORD HTTP_QUERY_USER_AGENT = 39;
constexpr DWORD HTTP_QUERY_ACCEPT_RANGES = 42;
constexpr DWORD HTTP_QUERY_CONTENT_DISPOSITION = 47;
constexpr DWORD HTTP_QUERY_ETAG = 54;
constexpr DWORD HTTP_QUERY_HOST = 55;
constexpr DWORD HTTP_QUERY_TRANSFER_ENCODING = 63;
// The buffer holds the header's name on the way in.
constexpr DWORD HTTP_QUERY_CUSTOM = 65535;
constexpr DWORD HTTP_QUERY_FLAG_REQUEST_HEADERS = 0x80000000;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

// InternetGetConnectedState flags.
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;

// WinINet's error codes.
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_INTERNET_INVALID_OPERATION = 12016;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED = 12044;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_DOWNLEVEL_SERVER = 12151;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
constexpr DWORD ERROR_HTTP_INVALID_QUERY_REQUEST = 12154;
constexpr DWORD ERROR_HTTP_HEADER_ALREADY_EXISTS = 12155;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr DWORD ERROR_INTERNET_DISCONNECTED = 12163;
constexpr DWORD ERROR_INTERNET_SERVER_UNREACHABLE = 12164;
constexpr DWORD ERROR_INTERNET_DECODING_FAILED = 12175;

// A header length that means "up to the terminator".
constexpr DWORD INTERNET_TEXT_TERMINATED = 0xFFFFFFFF;

CORVANA_PLATFORM_API_BEGIN

namespace platform::net
{
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD flags);
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context);
// A null or empty verb is "GET"; a null version is HTTP/1.1; acceptTypes is
// a null-terminated list or null (no Accept header).
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// One or more "Name: value" lines separated by CRLF; length in characters
// or INTERNET_TEXT_TERMINATED.
BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength,
                            DWORD modifiers);
// Headers given here are added for this send only.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
// Text answers are wide and *bufferLength counts bytes: on success the bytes
// written without the terminator, on ERROR_INSUFFICIENT_BUFFER the bytes
// needed with it. HTTP_QUERY_FLAG_NUMBER writes a DWORD. With
// HTTP_QUERY_FLAG_REQUEST_HEADERS the answer comes from the request's
// headers: after the send exactly the bytes that went out, before it the
// request line and the headers added so far. index (may be null) picks the
// n-th header of a name and is advanced.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength,
                    DWORD* index);
// Blocks until toRead bytes came or the body ended; TRUE with *read 0 at the end.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, DWORD* read);
BOOL InternetSetOptionW(HINTERNET internet, DWORD option, LPVOID buffer, DWORD bufferLength);
BOOL InternetCloseHandle(HINTERNET internet);
// A GET of an http:// or https:// URL in one call: the request handle, sent,
// its status and headers in. Closing it closes its hidden connection too.
HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR context);
// TRUE (flags INTERNET_CONNECTION_LAN) while a network interface is up and
// running; the loopback interface counts, since the phones' services and
// their simulations are reached over local links. FALSE leaves the last
// error as it was, as WinINet does.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);
} // namespace platform::net

CORVANA_PLATFORM_API_END
