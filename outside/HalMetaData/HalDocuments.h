#pragma once

// Thumbnails of documents through the document plug-in Pagelatch (PDFs,
// and office documents where LibreOffice is installed), which reads a
// document by its path: the document of a stream (a phone's object, which
// the "nfile" connector opens) is first copied whole into a folder of the
// process's own in the temporary folder, named by the document's
// extension, and removed with it as soon as the plug-in has answered.
//
// Limits: a document larger than kMaxDocumentBytes gets no thumbnail and is
// not read (a phone's object costs its transfer); the plug-in is loaded
// from the program folder once and kept for the process. A copy that a
// killed process left is removed at the next start's first document.

#include "platform/com/stream.h"

#include <QImage>
#include <cstdint>
#include <string>

namespace HalMetaData
{
constexpr std::uint64_t kMaxDocumentBytes = 32ull * 1024 * 1024;

// Whether the plug-in takes a document of this file name.
bool IsDocumentName(const std::string& name);
// The document's first page fitted into size by size; a null image when
// the document is too large, cannot be read or has no page.
QImage DocumentThumbnail(IStream* source, const std::string& name, int size);
} // namespace HalMetaData
