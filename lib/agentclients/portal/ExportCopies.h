#pragma once

// Copies of the reply records into the exported C structures, and their
// freeing. Codes: 0 ok, 2 out of memory, 6 bad argument (also a text too
// long for its fixed field: it is refused, never cut or overrun).

#include "lib/agentclients/portal/ReplyRecords.h"

#include <string>

namespace Pixpost
{
int CopyTextToBuffer(const std::u16string& text, WCHAR** out);
int FreeGroupEntries(std::int32_t* count, PixpostGroupEntry*** entries);
int FreeContactList(PixpostContactList* list);
bool IsExistingFile(const std::u16string& path);
// Copies text and its terminator into a fixed field of `capacity` units.
bool CopyToField(const std::u16string& text, WCHAR* field, std::size_t capacity);
// A new exported contact with its number entries.
int MakeContactEntry(const PixpostContact& contact, PixpostContactEntry** out);
int MakeGroupEntry(const PixpostContactGroup& group, PixpostGroupEntry** out);
} // namespace Pixpost
