#pragma once

// One file of a Cardsift plug-in: where it lies on the local file system and
// its open descriptor. Each plug-in says where a request's file lies.

#include "outside/Cardsift/CardsiftRecords.h"

#include <filesystem>
#include <string>

namespace Cardsift
{
class CFile
{
public:
    explicit CFile(std::filesystem::path location) : m_location(std::move(location)) {}
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    const std::filesystem::path& Location() const { return m_location; }
    bool Open(bool forWriting);
    void Close();
    int Descriptor() const { return m_fd; }

private:
    std::filesystem::path m_location;
    int m_fd = -1;
};

// The request's path and first context text, bounded by their buffers.
std::u16string RequestPath(const PluginFileRequest& request);
std::u16string RequestText1(const PluginFileRequest& request);
// Where the request's file lies; empty for a request this plug-in refuses.
std::filesystem::path LocationOf(const PluginFileRequest& request);
// Whether the file is protected by digital rights management (an ASF
// content-encryption object, or an MP4 protection scheme).
bool IsProtected(const std::filesystem::path& file);
} // namespace Cardsift
