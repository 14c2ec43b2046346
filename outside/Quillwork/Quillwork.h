#pragma once

// Quillwork, the makers' log back-end over log4cxx, as the logging library
// binds it by name from "Quillwork.so" in the program folder. Each call logs
// one text under the tag's logger at the call's level (Quillwork_Log at
// INFO). log4cxx is configured once, at the first call, from
// "Quillwork.xml" or "Quillwork.properties" in the program folder, else in
// log4cxx's usual way (the LOG4CXX_CONFIGURATION file, else log4cxx.xml or
// log4cxx.properties in the working folder); without a configuration
// nothing is written.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#define QUILLWORK_LEVELS(X) X(Debug) X(Info) X(Warn) X(Error) X(Fatal) X(Log)

#define QUILLWORK_DECLARE(Name)                                                                    \
    CORVANA_EXPORT void Quillwork_##Name(const WCHAR* tag, const WCHAR* text);                     \
    using PFN_Quillwork_##Name = void (*)(const WCHAR* tag, const WCHAR* text);
QUILLWORK_LEVELS(QUILLWORK_DECLARE)
#undef QUILLWORK_DECLARE
