// The core's side of the seam the command protocols call through: sessions,
// interface I/O, the logger and "VYX.ini". Installed when the library is
// loaded; before start-up it answers as a library that is not initialised.

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/MessageLogger.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/protocols/CoreLink.h"

namespace
{
// Keeps no state of its own. Methods that need the session manager or supervisor fetch it on each
// call and handle null, so one object serves before, during and after the library's initialised
// time.
class CVYXCoreLink : public IVYXCoreLink
{
public:
    int WriteData(WORD deviceId, int handle, int pipe, const void* buffer, DWORD* length,
                  DWORD timeoutMs) override
    {
        CVYXSessionMgr* m = CVYXSessionMgr::GetInstance();
        return m ? m->WriteData(deviceId, handle, pipe, buffer, length, timeoutMs)
                 : VYX_NOT_INITIALIZED;
    }
    int ReadData(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                 DWORD timeoutMs) override
    {
        CVYXSessionMgr* m = CVYXSessionMgr::GetInstance();
        return m ? m->ReadData(deviceId, handle, pipe, buffer, length, timeoutMs, 16)
                 : VYX_NOT_INITIALIZED;
    }
    int GetNumberofEndpoints(WORD deviceId, const std::string& name, int* count) override
    {
        CVYXSessionMgr* m = CVYXSessionMgr::GetInstance();
        return m ? m->GetNumberOfEndpoints(deviceId, CString(name), count) : VYX_NOT_INITIALIZED;
    }
    // Null means either that there is no manager or that the manager returned no session;
    // HasSessionManager tells the two apart.
    std::shared_ptr<CVYXSession> GetSession(WORD deviceId) override
    {
        CVYXSessionMgr* m = CVYXSessionMgr::GetInstance();
        return m ? m->GetSession(deviceId) : nullptr;
    }
    bool HasSessionManager() override { return CVYXSessionMgr::GetInstance() != nullptr; }
    std::vector<WORD> GetDeviceList() override
    {
        CVYXSessionMgr* m = CVYXSessionMgr::GetInstance();
        CArray<WORD, WORD> devices;
        // A failed query empties the array, so a partly filled list is not passed on. Without a
        // manager it is still empty, and callers get an empty vector in both cases.
        if (m && m->GetDeviceList(&devices) != VYX_OK)
        {
            devices.RemoveAll();
        }
        // For an empty array both pointers are equal, which makes an empty vector.
        return std::vector<WORD>(devices.GetData(), devices.GetData() + devices.GetSize());
    }
    void CloseSocket(int) override {} // no socket sessions in this library
    CVYXWRBLauncher* GetWRBLauncher() override
    {
        CVYXSupervisor* s = CVYXSupervisor::GetInstance();
        return s ? s->GetWRBLauncher() : nullptr;
    }
    bool IsLevelLogged(int level) override { return CVYXMessageLogger::IsLevelLogged(level); }
    void LogLine(WORD deviceId, int level, int category, const std::string& text) override
    {
        CVYXMessageLogger::LogLine(deviceId, level, category, text);
    }
    // A value that is present but not numeric still succeeds: atoi turns "12ab" into 12 and "abc"
    // into 0. When the key is missing *out is left alone, so callers must go by the result, as the
    // COM port settings do to choose their defaults.
    int ReadIniNumber(const std::string& section, const std::string& key, int* out) override
    {
        CString value;
        const int result = ReadIniValue(section.c_str(), key.c_str(), &value);
        if (result == VYX_OK)
        {
            *out = std::atoi(value);
            return VYX_OK;
        }
        return VYX_INI_MISSING;
    }
    // Unlike the number reader, this clears *out when the key is missing. Success can still bring
    // an empty text: a value of ";note" counts as found, then is cut to nothing at the semicolon.
    // The automatic switch therefore tests for emptiness as well as the code.
    int ReadIniString(const std::string& section, const std::string& key, std::string* out) override
    {
        CString value;
        const int result = ReadIniValue(section.c_str(), key.c_str(), &value);
        if (result == VYX_OK)
        {
            *out = value.Str();
            return VYX_OK;
        }
        out->clear();
        return VYX_INI_MISSING;
    }
    std::string GetModuleDirectory() override { return CoreModuleDirectory(); }
};

// Must stay above g_installed: objects of one source file are initialised in order, so the link is
// complete before its address is handed out.
CVYXCoreLink g_coreLink;
// The value itself carries nothing; its initialiser runs SetCoreLink while the library loads,
// before anyone has to call into it. The link has static storage, so the registered pointer stays
// valid until the library's statics are destroyed.
const bool g_installed = []
{
    SetCoreLink(&g_coreLink);
    return true;
}();
} // namespace
