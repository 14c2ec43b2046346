#pragma once

// An IStream over one file opened by a Cardsift file plug-in ("Cardsift_win"
// for PC files, "Cardsift_wpd" for device files, "Cardsift_cd" for audio-CD
// tracks), so a reader of media files need not know where the file lives.
//
// Guarantees: when the plug-in says only the start of the file may be read
// (a slow device), no read or seek goes beyond the read limit, computed
// without overflow; a seek from the end is checked against the file's real
// size. A failed open leaves nothing loaded and nothing open.
// Not guaranteed: the stream is used by one thread at a time; only its
// reference count is atomic.
// Cost: one plug-in instance per stream; the library is loaded per stream
// (a reference to the copy the process keeps loaded), or once per process
// for the connector's form.

#include "lib/plugins/filestream/PluginRecords.h"
#include "platform/base/wintypes.h"
#include "platform/com/stream.h"
#include "platform/module/library.h"

// What tells the callers' forms of the stream apart.
struct BaseStreamForm
{
    // The section of "DUdazoVodiv.ini" whose "Timeout" (ms) bounds slow reads.
    const char* timeoutSection;
    // Keep one plug-in library per kind for the process instead of one per stream.
    bool sharedLibraries;
    // Refuse a plug-in without the seek-property and destroy functions.
    bool requireSeekProperty;
    // Read the size right after opening.
    bool primeSize;
    // Map kind 3 to the audio-CD plug-in (else it reads device files).
    bool audioCd;
};

inline constexpr BaseStreamForm kThumbnailStreamForm{"Metadata", false, false, false, false};
inline constexpr BaseStreamForm kConnectorStreamForm{"Thumbnail", true, true, true, true};

// Told when a stream with an owner goes: the owner forgets the stream, and
// the stream then gives back the reference it held on the owner.
struct IBaseStreamOwner
{
    virtual ULONG OwnerAddRef() = 0;
    virtual ULONG OwnerRelease() = 0;
    virtual void OnBaseStreamRelease() = 0;

protected:
    ~IBaseStreamOwner() = default;
};

// S_OK and a stream with one reference; E_POINTER for a null path or out;
// E_FAIL when the plug-in cannot be loaded or refuses the file. Open mode
// 2 (a picture) or 6 (a file read from its head) selects the extended open.
[[nodiscard]] HRESULT CreateFileStream(IStream** stream, const WCHAR* path,
                                       const SourceInfo* source, INT mode,
                                       const BaseStreamForm& form = kThumbnailStreamForm,
                                       IBaseStreamOwner* owner = nullptr);

// The block that opens the path through a plug-in: the source record's
// device strings and values, and the kind given.
CardsiftOpenBlock MakeOpenBlock(const WCHAR* path, const SourceInfo* source, INT kind);
// The process's plug-in library for the source, loaded once and kept; null
// when it cannot be loaded.
HMODULE SharedPluginLibrary(const SourceInfo* source, const BaseStreamForm& form);

// The plug-in word of a source kind ("win", "wpd" or "cd"), for callers
// that open the plug-in themselves; empty for a kind the form does not read.
const char16_t* PluginWordOf(const SourceInfo* source, const BaseStreamForm& form);
