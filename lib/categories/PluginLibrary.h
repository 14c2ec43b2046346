#pragma once

// One loaded playlist plug-in and its instance. The library is loaded by
// its full path in the program folder (LoadProgramLibrary), never searched
// for by bare name.
// Functions are bound by name, so a plug-in may lack any of them; each
// name is looked up once a library (the answer, found or not, kept until
// it is unloaded), as a collection's read calls a few of them per item. Every call crosses one
// boundary that catches what the plug-in throws: the plug-in is then destroyed and unloaded at
// once, the fault is written to the debugger output and kept (IsFaulted, TakeFault), and this and
// every later call answer "no answer" instead of reaching the plug-in.
// Categories that make plug-in calls share the object, so none of them
// keeps a handle to a library that has gone. Not thread-safe: the session's
// call lock serialises calls (a library holder is used by one caller).

#include "lib/categories/ExternalPlaylist.h"
#include "lib/categories/model/ProgramLibrary.h"
#include "platform/module/library.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

class CPluginLibrary
{
public:
    // The library of that file name in the program folder; null when it
    // cannot be loaded.
    static std::shared_ptr<CPluginLibrary> Load(std::u16string_view fileName);
    ~CPluginLibrary();
    CPluginLibrary(const CPluginLibrary&) = delete;
    CPluginLibrary& operator=(const CPluginLibrary&) = delete;

    const std::u16string& Path() const { return m_strPath; }
    bool IsLoaded() const { return m_hModule != nullptr; }
    bool IsFaulted() const { return m_bFaulted; }
    // True once after a fault, for the one report of it.
    bool TakeFault()
    {
        const bool fresh = m_bFaulted && !m_bFaultTaken;
        m_bFaultTaken = m_bFaulted;
        return fresh;
    }
    UINT64 Instance() const { return m_hInstance; }
    void SetInstance(UINT64 instance) { m_hInstance = instance; }
    bool Exports(const char* name) const;

    // The function's answer; none when the library lacks it, has gone, or
    // threw (then it has gone).
    template <typename Function, typename... Args>
    auto Call(const char* name, Args... args)
        -> std::optional<std::invoke_result_t<Function, Args...>>
    {
        using Result = std::invoke_result_t<Function, Args...>;
        const auto function = Bind<Function>(name);
        if (function == nullptr)
        {
            return std::nullopt;
        }
        std::optional<Result> answer;
        try
        {
            answer = function(args...);
        }
        catch (...)
        {
            // The handler ends before the library goes: the exception
            // object may live in the plug-in's code.
            m_bFaulted = true;
        }
        if (m_bFaulted)
        {
            Fault(name);
            return std::nullopt;
        }
        return answer;
    }

    // Destroys the instance (when there is one and the plug-in exports
    // Destroy) and frees the library.
    void Unload();

private:
    CPluginLibrary(HMODULE module, std::u16string path);
    template <typename Function>
    Function Bind(const char* name) const
    {
        return reinterpret_cast<Function>(Address(name));
    }
    // The exported function's address; null when it is not exported or the library is gone.
    FARPROC Address(const char* name) const;
    void Fault(const char* name);

    HMODULE m_hModule;
    std::u16string m_strPath;
    UINT64 m_hInstance = 0;
    bool m_bFaulted = false;
    bool m_bFaultTaken = false;
    // By name; the names are the call macros' literals, which outlive the library.
    mutable std::mutex m_addressLock;
    mutable std::unordered_map<std::string_view, FARPROC> m_addresses;
};

// A call of the plug-in function NExternalPlaylist_<Name>.
#define PLUGIN_CALL(library, Name, ...)                                                            \
    (library).Call<decltype(&NExternalPlaylist_##Name)>("NExternalPlaylist_" #Name, __VA_ARGS__)
#define PLUGIN_EXPORTS(library, Name) (library).Exports("NExternalPlaylist_" #Name)
