#pragma once

// How the helper programs log the status of an HTTP reply: a line for 200,
// else an error line with the status's own text, then a line with the
// status under the name of the call that read it ("HttpQueryInfo",
// "WinHttpQueryHeaders"). The lines carry the program's tag and the
// logging function's name.

// True for 200 only.
bool LogHttpStatus(const char* pszTag, const char* pszFunction, const char* pszQueryCall,
                   unsigned long status);
