/*
 * Loads each server library in turn and calls its DllRegisterServer, gathering the names of those
 * that fail while going on with the rest.
 */
#include "tools/installer/ProgramServers.h"

#include "platform/base/text.h"
#include "platform/module/library.h"

bool RegisterProgramServers(std::string* error)
{
    bool all = true;
    for (const char16_t* server : {u"Planwell.dll", u"Crateware.dll", u"VDQ/HalMetadata.dll",
                                   u"Sablecode.dll", u"Rolodeck.dll"})
    {
        auto registerServer = platform::module::GetProc<HRESULT (*)()>(
            platform::module::LoadLibrary(server), "DllRegisterServer");
        // A library without the entry point counts as failed, like one whose registration returns
        // a failure code.
        if (registerServer == nullptr || FAILED(registerServer()))
        {
            *error += (error->empty() ? "" : ", ") + platform::base::Utf16ToUtf8(server);
            all = false;
        }
    }
    return all;
}
