#pragma once

// A device source's record handed to another component by handle, never by
// address: the thumbnail library puts a copy in the process's interface
// table for the length of one call and writes the cookie into the "nfile"
// URI; the connector takes the copy out by it. A URI with a made-up number
// finds nothing instead of reading memory.

#include "lib/plugins/filestream/PluginRecords.h"
#include "platform/base/wintypes.h"

#include <string>

// Registers a copy of the record while the object lives; cookie 0 when it
// could not be registered.
class CSourceHandle
{
public:
    explicit CSourceHandle(const SourceInfo& info);
    ~CSourceHandle();
    CSourceHandle(const CSourceHandle&) = delete;
    CSourceHandle& operator=(const CSourceHandle&) = delete;

    DWORD Cookie() const { return m_nCookie; }

private:
    DWORD m_nCookie = 0;
};

// The record of a live cookie; false for any other number.
bool LookUpSourceInfo(INT64 cookie, SourceInfo* info);

// A path as the path part of an "nfile" URI: UTF-8 with every byte outside
// the URI's plain characters, and "%", "?", "|", "*" and "#", percent-encoded,
// so no name can make the URI's parameter separator "?|*|".
std::u16string EncodeNFilePath(const WCHAR* path);
