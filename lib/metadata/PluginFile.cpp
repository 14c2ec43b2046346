/*
 * Opens a file through a plug-in for the object's lifetime and asks it for the resolved path, size
 * and time, or protection. The constructor builds a request and keeps the handle it gets; every
 * query checks that handle first, so a failed open shows up as an empty or false answer. The
 * module is borrowed: it must stay loaded until the destructor has run.
 */
#include "lib/metadata/PluginFile.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

CPluginFile::CPluginFile(HMODULE plugin, const DeviceFileContext* context, const WCHAR* path)
    : m_hModule(plugin), m_strPath(path == nullptr ? u"" : path)
{
    const auto create = platform::module::GetProc<PFN_NCardsift_Create>(plugin, "NCardsift_Create");
    const auto destroy =
        platform::module::GetProc<PFN_NCardsift_Destroy>(plugin, "NCardsift_Destroy");
    // Destroy is looked up before anything is created, so a handle exists only if it can be
    // released.
    if (plugin != nullptr && create != nullptr && destroy != nullptr)
    {
        const PluginFileRequest request = MakeRequest(context, path);
        m_hFile = create(&request);
    }
}

CPluginFile::~CPluginFile()
{
    if (m_hFile != nullptr)
    {
        // Called without a null check because the constructor made sure of this function before
        // opening.
        platform::module::GetProc<PFN_NCardsift_Destroy>(m_hModule, "NCardsift_Destroy")(m_hFile);
    }
}

PluginFileRequest CPluginFile::MakeRequest(const DeviceFileContext* context, const WCHAR* path)
{
    PluginFileRequest request{};
    request.size = sizeof(PluginFileRequest);
    // A path that does not fit leaves the request without one (which the
    // plug-in refuses): cut, it would open another file.
    if (path != nullptr)
    {
        [[maybe_unused]] const bool whole = platform::base::CopyWhole(
            request.path, std::u16string_view(path, platform::base::WideLength(path)));
    }
    // For kind 0 the request keeps zero in its kind, texts and values.
    if (context != nullptr && context->kind != 0)
    {
        request.kind = context->kind;
        std::copy(std::begin(context->text1), std::end(context->text1), request.text1);
        std::copy(std::begin(context->text2), std::end(context->text2), request.text2);
        // Terminates both texts even if the context filled them to the last unit.
        request.text1[MAX_PATH - 1] = 0;
        request.text2[MAX_PATH - 1] = 0;
        std::copy(std::begin(context->values), std::end(context->values), request.values);
    }
    return request;
}

std::u16string CPluginFile::ResolvedPath()
{
    const auto attribution = platform::module::GetProc<PFN_NCardsift_GetFileAttribution>(
        m_hModule, "NCardsift_GetFileAttribution");
    WCHAR resolved[MAX_PATH] = {};
    // Checks run left to right: the function is called only with an open file and a known address.
    if (m_hFile == nullptr || attribution == nullptr ||
        attribution(m_hFile, m_strPath.c_str(), kCardsiftAttributeResolvedPath, resolved) != 0)
    {
        return {};
    }
    resolved[MAX_PATH - 1] = 0;
    return resolved;
}

bool CPluginFile::Stat(UINT64* size, FILETIME* lastWrite)
{
    const auto stat =
        platform::module::GetProc<PFN_NCardsift_GetStat>(m_hModule, "NCardsift_GetStat");
    PluginFileStat record{};
    // On failure the caller's size and time are left untouched.
    if (m_hFile == nullptr || stat == nullptr || stat(m_hFile, &record, 1) != 0)
    {
        return false;
    }
    *size = record.size;
    *lastWrite = platform::base::FileTimeFromUInt64(record.lastWriteTime);
    return true;
}

bool CPluginFile::IsProtected()
{
    const auto attribution = platform::module::GetProc<PFN_NCardsift_GetFileAttribution>(
        m_hModule, "NCardsift_GetFileAttribution");
    WCHAR answer[32] = {};
    // The comma expression terminates the answer before comparing it, and runs only after the
    // query succeeded. A failed query therefore reads as not protected.
    return m_hFile != nullptr && attribution != nullptr &&
           attribution(m_hFile, m_strPath.c_str(), kCardsiftAttributeProtected, answer) == 0 &&
           (answer[31] = 0, platform::base::EqualsAsciiNoCase(answer, u"true"));
}
