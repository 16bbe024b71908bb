// Result codes of the HTTP and SOAP clients: 0 or a negative HRESULT-style failure.
#pragma once

// No transfer handle, or the last transfer failed (HtmlClient::LastCurlCode says how).
inline constexpr int E_HTMLCLIENT_TRANSPORT = static_cast<int>(0x80040601u);
// The transfer completed with an HTTP status outside 200 to 299.
inline constexpr int E_HTMLCLIENT_HTTP_STATUS = static_cast<int>(0x80040602u);
// The serialised request or the reply body is empty.
inline constexpr int E_SOAPCLIENT_EMPTY = static_cast<int>(0x80040604u);
// No reply message could be built, or (Noop) no transfer succeeded.
inline constexpr int E_FAIL = static_cast<int>(0x80004005u);
