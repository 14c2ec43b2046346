// Tags written into media files through the metadata service, as the
// tests prepare them.

#include "lib/metadata/NMetadata.h"
#include "media_fixture.h"
#include "platform/module/library.h"

namespace tsy_settings_test
{
// Looks up the service's entry points by name, edits one file with them and clears away the
// working folder. Only S_OK counts as success; a missing entry point gives false before anything
// is created.
bool TagThroughMetadataService(const stdfs::path& file, const std::u16string& title,
                               const std::u16string& album)
{
    HMODULE module = platform::module::LoadLibrary(u"Tagwell.dll");
    auto create =
        platform::module::GetProc<decltype(&NMetadata_Create)>(module, "NMetadata_Create");
    auto destroy =
        platform::module::GetProc<decltype(&NMetadata_Destroy)>(module, "NMetadata_Destroy");
    auto edit = platform::module::GetProc<decltype(&NMetadata_EditMetadata)>(
        module, "NMetadata_EditMetadata");
    if (create == nullptr || destroy == nullptr || edit == nullptr)
    {
        return false;
    }
    const std::u16string base = U16((stdfs::path(file).parent_path() / ".tagging").string());
    void* service = create(base.c_str());
    MetadataRecord record{};
    // Longer text is cut to 259 characters; what is not copied stays zero from the initialisation.
    std::copy_n(title.begin(), std::min<std::size_t>(title.size(), 259), record.title);
    std::copy_n(album.begin(), std::min<std::size_t>(album.size(), 259), record.album);
    EditOptions options{0, 1, 1, 0, 0, 1};
    const HRESULT result =
        service != nullptr ? edit(service, nullptr, U16(file.string()).c_str(), &record, &options)
                           : E_FAIL;
    // The service's code lives in the module, so the service is destroyed before the library is
    // released.
    destroy(service);
    platform::module::FreeLibrary(module);
    // With an error code remove_all reports instead of throwing, so a failed cleanup leaves the
    // result alone.
    std::error_code ignored;
    stdfs::remove_all(U8(base), ignored);
    return result == S_OK;
}

} // namespace tsy_settings_test
