#pragma once

// The Cardsift file plug-ins as their callers bind them by name:
// "Cardsift_win" reaches files of the PC, "Cardsift_wpd" files of a
// portable device: either one whose storage the system has mounted in the
// file system (the request's first context text names the mount folder;
// the path is taken below it), or one reached over MTP (the first context
// text is "MTP:" and the device id; the path is the object's persistent
// id), whose objects are read through the portable-device library's
// streams. A handle stands for one file named by the request; it may be
// opened once as a stream, for reading or for writing. Calls on one handle
// take turns; a destroyed handle, or one the plug-in never gave out (the
// other plug-in's among them), is refused. No exception leaves an export.
//
// Guarantees: opening for writing never truncates or replaces the file (a
// write starts at the beginning and changes only the bytes written), and a
// read-only file is never opened for writing. A missing file opened for
// writing is created. Objects of an MTP device are only read.

#include "outside/Cardsift/CardsiftRecords.h"
#include "platform/base/export.h"

using NCARDSIFT_HANDLE = void*;

// Attributes of NCardsift_GetFileAttribution.
constexpr INT kCardsiftAttributeResolvedPath = 2; // 260 units
constexpr INT kCardsiftAttributeProtected = 3;    // "true" or "false", 32 units

// Open access: 0 reads; 1 and 2 write.
constexpr INT kCardsiftAccessRead = 0;
// Open modes of NCardsift_OpenEx: a picture, read anywhere; a file whose
// head is what the reader wants (a slow device may allow only its first
// part, see NCardsift_GetSeekProperty).
constexpr INT kCardsiftModePicture = 2;
constexpr INT kCardsiftModeHead = 6;

// Null when the request is null or malformed.
CORVANA_EXPORT [[nodiscard]] NCARDSIFT_HANDLE NCardsift_Create(const PluginFileRequest* request);
CORVANA_EXPORT void NCardsift_Destroy(NCARDSIFT_HANDLE handle);
// 0 on success.
CORVANA_EXPORT [[nodiscard]] INT NCardsift_GetFileAttribution(NCARDSIFT_HANDLE handle,
                                                              const WCHAR* path, INT attribute,
                                                              WCHAR* buffer);
// Fills the status record; 0 on success.
CORVANA_EXPORT [[nodiscard]] INT NCardsift_GetStat(NCARDSIFT_HANDLE handle, PluginFileStat* stat,
                                                   INT flags);
CORVANA_EXPORT [[nodiscard]] INT NCardsift_Open(NCARDSIFT_HANDLE handle, INT access, INT option);
// Opens for reading in one of the modes above; 0 on success.
CORVANA_EXPORT [[nodiscard]] INT NCardsift_OpenEx(NCARDSIFT_HANDLE handle, INT access, INT option,
                                                  INT mode);
// Whether any position of the open file may be read; when not, the window
// is the number of bytes from its start that may. 0 on success.
CORVANA_EXPORT [[nodiscard]] INT NCardsift_GetSeekProperty(NCARDSIFT_HANDLE handle,
                                                           BYTE* randomAccess, INT* window);
// The rate at which the open file is read, in bytes per millisecond; not
// 0 only where reading is slow enough to be limited (device files).
CORVANA_EXPORT [[nodiscard]] INT NCardsift_GetReadSpeed(NCARDSIFT_HANDLE handle, INT* speed);
CORVANA_EXPORT [[nodiscard]] INT NCardsift_Read(NCARDSIFT_HANDLE handle, void* buffer, UINT count,
                                                UINT* read);
CORVANA_EXPORT [[nodiscard]] INT NCardsift_Write(NCARDSIFT_HANDLE handle, const void* buffer,
                                                 UINT count, UINT* written);
// origin 0 start, 1 current, 2 end.
CORVANA_EXPORT [[nodiscard]] INT NCardsift_Seek(NCARDSIFT_HANDLE handle, INT64 offset, INT origin,
                                                UINT64* position);
// Cuts or extends a file opened for writing; 0 on success.
CORVANA_EXPORT [[nodiscard]] INT NCardsift_SetSize(NCARDSIFT_HANDLE handle, UINT64 size);
CORVANA_EXPORT [[nodiscard]] INT NCardsift_Close(NCARDSIFT_HANDLE handle);

// The device plug-in only: the file's tags and its first audio and video
// stream, read on the device side.
CORVANA_EXPORT [[nodiscard]] INT NCardsift_GetMetadata(NCARDSIFT_HANDLE handle, const WCHAR* path,
                                                       MetadataRecord* record);
CORVANA_EXPORT [[nodiscard]] INT
NCardsift_GetStreamInfo(NCARDSIFT_HANDLE handle, const WCHAR* path, GeneralStreamInfo* general,
                        ImageStreamInfo* image, AudioStreamInfo* audio, VideoStreamInfo* video);

using PFN_NCardsift_Create = NCARDSIFT_HANDLE (*)(const PluginFileRequest*);
using PFN_NCardsift_Destroy = void (*)(NCARDSIFT_HANDLE);
using PFN_NCardsift_GetFileAttribution = INT (*)(NCARDSIFT_HANDLE, const WCHAR*, INT, WCHAR*);
using PFN_NCardsift_GetStat = INT (*)(NCARDSIFT_HANDLE, PluginFileStat*, INT);
using PFN_NCardsift_Open = INT (*)(NCARDSIFT_HANDLE, INT, INT);
using PFN_NCardsift_Read = INT (*)(NCARDSIFT_HANDLE, void*, UINT, UINT*);
using PFN_NCardsift_Write = INT (*)(NCARDSIFT_HANDLE, const void*, UINT, UINT*);
using PFN_NCardsift_Seek = INT (*)(NCARDSIFT_HANDLE, INT64, INT, UINT64*);
using PFN_NCardsift_OpenEx = INT (*)(NCARDSIFT_HANDLE, INT, INT, INT);
using PFN_NCardsift_GetSeekProperty = INT (*)(NCARDSIFT_HANDLE, BYTE*, INT*);
using PFN_NCardsift_GetReadSpeed = INT (*)(NCARDSIFT_HANDLE, INT*);
using PFN_NCardsift_SetSize = INT (*)(NCARDSIFT_HANDLE, UINT64);
using PFN_NCardsift_Close = INT (*)(NCARDSIFT_HANDLE);
using PFN_NCardsift_GetMetadata = INT (*)(NCARDSIFT_HANDLE, const WCHAR*, MetadataRecord*);
using PFN_NCardsift_GetStreamInfo = INT (*)(NCARDSIFT_HANDLE, const WCHAR*, GeneralStreamInfo*,
                                            ImageStreamInfo*, AudioStreamInfo*, VideoStreamInfo*);
