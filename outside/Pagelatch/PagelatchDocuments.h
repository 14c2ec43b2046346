#pragma once

// What Pagelatch makes of a document: the first page of a PDF rendered by
// poppler into a box, and an office document (a word-processor document,
// spreadsheet or presentation) first turned into a PDF by LibreOffice,
// where it is installed, run headless on a profile of its own in a
// temporary folder (so a LibreOffice the user has open neither takes the
// request nor sees it) and stopped when it takes longer than a minute.

#include <QImage>
#include <filesystem>
#include <string_view>

namespace Pagelatch
{
bool IsPdf(std::u16string_view name);
bool IsOfficeDocument(std::u16string_view name);
// Whether LibreOffice's program is on the PATH.
bool OfficeInstalled();

// The document's first page scaled to fit a box of width by height, its
// proportions kept; a null image when the document has none or cannot be
// read.
QImage FirstPage(const std::filesystem::path& document, int width, int height);
} // namespace Pagelatch
