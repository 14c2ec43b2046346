#pragma once

// CMapiHelper, the process-wide loader of the MAPI kind's library. On this
// system the MAPI kind is the desktop's address-book service, Evolution
// Data Server, reached through its client library libebook, which is
// loaded by name at run time and never linked: where it is missing, the
// server still loads and the MAPI kind answers "not installed". Every
// object of that kind takes a reference when it is made and drops it when
// it goes; the count and the bound entry points are read and changed under
// one lock. The library stays loaded once bound (GLib cannot be unloaded).

#include "platform/base/wintypes.h"

// The Outlook versions of the design; the service here is the later kind.
enum enumOutlookVersion
{
    enumOutlookVersion_Unknown = 0,
    enumOutlookVersion_2003 = 1,
    enumOutlookVersion_2007 = 2,
    enumOutlookVersion_2010 = 3,
    enumOutlookVersion_Other = 4,
};

struct EdsFunctions;

class CMapiHelper
{
public:
    // Takes a reference and binds the library when none is bound; true
    // when the library and every entry point the server calls are there.
    [[nodiscard]] static bool Init();
    static void Uninit();
    // The bound entry points, or null when the library is not there.
    static const EdsFunctions* Functions();
    static enumOutlookVersion OutlookVersion();
    static ULONG RefCount();
};
