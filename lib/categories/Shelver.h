/*
 * Offers the library as flat functions over an opaque session pointer, so that callers need none
 * of its classes. Success is not spelled one way: bool functions use true, functions returning an
 * id use nonzero, and several INT32, INT64 and HRESULT functions use 0. Each function that returns
 * a value is marked nodiscard. A session holds one search at a time: a start function fills it,
 * the result functions read or re-sort it, and NShelver_EndSearch drops it. Edits and updates
 * between those calls can shorten the result.
 */
#pragma once

// The category library's exports, bound by name by the main program and
// the album sync engine. A session handle comes from NShelver_Create and is
// passed first to every other function except the few marked "no session";
// ids are 64-bit node ids (0 is none). Texts are UTF-16; a path buffer
// holds 260 characters. Calls on one session must not overlap.

#include "lib/categories/model/ShelverTypes.h"
#include "platform/base/export.h"

// Sessions.
CORVANA_EXPORT [[nodiscard]] void* NShelver_Create(const SourceInfo* info, const WCHAR* scanPath,
                                                   const WCHAR* rootPath, const WCHAR* filterList,
                                                   const WCHAR* playlistPath,
                                                   const WCHAR* playlistExt, INT32 reserved1,
                                                   INT32 reserved2, BYTE flag);
// Blocks while a call on another thread holds the session's call lock, so it can take as long as
// that call does. A null handle is accepted and does nothing.
CORVANA_EXPORT void NShelver_Destroy(void* session);
// Reports nothing back: a caller cannot tell an unknown handle from a finished update.
CORVANA_EXPORT void NShelver_Update(void* session, ItemID node, BYTE force);
// The value is untyped and passed on together with the id, so the compiler cannot notice a pointer
// that does not fit the id.
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_OperateParam(void* session, INT32 id,
                                                           const void* value);
// Answers 0 only with a non-null *out. A null out pointer, a busy session and a session without
// source details all answer 1.
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetSourceInfo(void* session, SourceInfo** out);
// The callback travels as void*, so a function with the wrong signature compiles without
// complaint.
CORVANA_EXPORT [[nodiscard]] bool NShelver_SetCallback(void* session, void* callback,
                                                       void* userData);
// The value belongs to the session and not to the thread. Many functions set it to 1 as they
// start, so read it directly after the call it is meant for, before another call replaces it.
CORVANA_EXPORT [[nodiscard]] DWORD NShelver_GetLastError(void* session);
// Each of the three outputs may be null, but true needs at least one of freeBytes and totalBytes.
CORVANA_EXPORT [[nodiscard]] bool NShelver_CheckDeviceInfo(void* session, ItemID category,
                                                           UINT64* size, UINT64* freeBytes,
                                                           UINT64* totalBytes);

// The node tree and node attributes.
CORVANA_EXPORT [[nodiscard]] ItemID NShelver_GetRootID(void* session);
CORVANA_EXPORT [[nodiscard]] ItemID NShelver_GetParentID(void* session, ItemID node);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetNum(void* session, ItemID category, INT32 kind);
CORVANA_EXPORT [[nodiscard]] ItemID NShelver_GetItemID(void* session, ItemID category,
                                                       BYTE subCategories, INT32 index);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetNextNewItems(void* session, ItemID category,
                                                            INT32 max, ItemID* out,
                                                            BYTE subCategories);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetItemIndexByID(void* session, ItemID category,
                                                             BYTE subCategories, ItemID child);
CORVANA_EXPORT [[nodiscard]] bool NShelver_CheckValidID(void* session, ItemID id, BYTE category);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_AddAttribution(void* session, INT32 kind);
// The output is untyped and its size depends on the attribute number, so the caller must match the
// buffer to the attribute.
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetItemAttribute(void* session, ItemID node,
                                                             INT32 attribute, void* out);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_SetItemAttribute(void* session, ItemID node,
                                                             INT32 attribute, const void* value);
// The texts are one block of rows of MAX_PATH characters, not an array of string pointers: row k
// starts k * MAX_PATH characters after the first.
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_SetItemExtAttributes(void* session, ItemID file,
                                                                 INT32 intCount, const INT32* ints,
                                                                 INT32 textCount,
                                                                 const WCHAR (*texts)[MAX_PATH]);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetItemAttributes(void* session, ItemID category,
                                                              INT32 attribute, INT32 first,
                                                              INT32 count, void* out, INT32* got);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_SetMatchMode(void* session, ItemID category,
                                                         INT32 attribute, const WCHAR* value);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetExternPlaylistType(void* session, ItemID category,
                                                                  WCHAR* out);

// Search, sort, locks, order and change checks.
CORVANA_EXPORT [[nodiscard]] bool NShelver_Sort(void* session, ItemID category, INT32 sortKey,
                                                BYTE ascending);
// The fields are up to four attribute numbers, one in each byte, and not a bit mask. A value of 0
// names no attribute, so the search succeeds with no hits. Letter case in the keyword does not
// matter.
CORVANA_EXPORT [[nodiscard]] bool NShelver_StartSearch(void* session, ItemID category,
                                                       const WCHAR* keyword, DWORD fields);
// The value narrows the keyword search by one custom text. With attribute 30 and value "Jazz", a
// hit must also have "jazz" in any letter case as its whole custom text number 3, counted from 0.
CORVANA_EXPORT [[nodiscard]] bool NShelver_StartSearchEx(void* session, ItemID category,
                                                         const WCHAR* keyword, DWORD fields,
                                                         const WCHAR* value, INT32 attribute);
// An answer of 0 does not tell an empty result from no search at all; the return value of the
// start function does. The number can fall between two calls when nodes are destroyed.
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetResultNum(void* session);
// Valid indexes run from 0 to one below NShelver_GetResultNum. Other indexes answer 0.
CORVANA_EXPORT [[nodiscard]] ItemID NShelver_GetResultID(void* session, INT32 index);
// Answers 0 for success. To read a result in pages, pass the same buffer start every time, because
// each page is placed at its absolute position in the result.
CORVANA_EXPORT [[nodiscard]] INT64 NShelver_GetISearchAttributes(void* session, INT32 attribute,
                                                                 INT32 first, INT32 count,
                                                                 void* out, INT32* got);
// Reorders the current result only. Indexes remembered from before the call may name other hits
// afterwards.
CORVANA_EXPORT [[nodiscard]] bool NShelver_SortSearchResult(void* session, INT32 sortKey,
                                                            BYTE ascending);
// Not needed between two searches, since a new one drops the old result itself. Without a search
// it does nothing.
CORVANA_EXPORT void NShelver_EndSearch(void* session);
// Keep the returned value: NShelver_UnlockItem wants it back as the token, with the same node and
// kind.
CORVANA_EXPORT [[nodiscard]] UINT64 NShelver_LockItem(void* session, ItemID node, INT32 kind);
CORVANA_EXPORT [[nodiscard]] bool NShelver_UnlockItem(void* session, ItemID node, INT32 kind,
                                                      UINT64 token);
// Only 0 means that no lock was found. Locks are looked up by path, so a lock on one node also
// shows on the other nodes of the same file or folder.
CORVANA_EXPORT [[nodiscard]] UINT64 NShelver_IsLockItem(void* session, ItemID node, INT32 kind);
CORVANA_EXPORT [[nodiscard]] bool NShelver_ChangeItemOrder(void* session, ItemID category,
                                                           INT32 from, INT32 to);
CORVANA_EXPORT [[nodiscard]] bool NShelver_ChangeItemsOrder(void* session, ItemID category,
                                                            const INT32* indexes, INT32 count,
                                                            INT32 target);
// Takes the complete new order as ids, where the two functions above take positions and move
// items. The count must equal the number of files in the category.
CORVANA_EXPORT [[nodiscard]] bool NShelver_UpdateOrder(void* session, ItemID category,
                                                       const ItemID* order, INT32 count);
// Compares labels without regard to case and counts the category's own files, not its
// sub-categories.
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetSameNameItemsCount(void* session, ItemID category,
                                                                  const WCHAR* name, BYTE kind);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetSameIDCount(void* session, ItemID category,
                                                           const WCHAR* path);
// The kind must lie in 0-10 and the path must not be null; otherwise the answer is 0, as it is for
// a busy session.
CORVANA_EXPORT [[nodiscard]] ItemID NShelver_NotifyFileChange(void* session, const WCHAR* path,
                                                              const WCHAR* typePath,
                                                              const WCHAR* oldPath, INT32 kind);
// False also covers an unknown session or category, so it is no proof that the category exists.
CORVANA_EXPORT [[nodiscard]] bool NShelver_CheckCategoryChanged(void* session, ItemID category);
// Takes a bit number and not a mask. An unknown node or a busy session reads as a bit that is not
// set.
CORVANA_EXPORT [[nodiscard]] bool NShelver_CheckOperateState(void* session, ItemID node, INT32 bit);
// Any nonzero value sets the bit. Clearing bit 9 on a category starts further work before the call
// returns.
CORVANA_EXPORT [[nodiscard]] bool NShelver_SetOperateState(void* session, ItemID node, INT32 bit,
                                                           BYTE value);

// Editing categories and media, and saving.
CORVANA_EXPORT [[nodiscard]] ItemID NShelver_NewCategory(void* session, ItemID parent,
                                                         const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] bool NShelver_RenameCategory(void* session, ItemID category,
                                                          const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] bool NShelver_RemoveCategory(void* session, ItemID category);
CORVANA_EXPORT [[nodiscard]] ItemID NShelver_InsertMedia(void* session, ItemID category,
                                                         const WCHAR* path);
// The paths use the same row layout as the texts of NShelver_SetItemExtAttributes, so an array of
// string pointers cannot be passed.
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_InsertMedias(void* session, ItemID category,
                                                         const WCHAR (*paths)[MAX_PATH],
                                                         INT32 count, ItemID* ids);
CORVANA_EXPORT [[nodiscard]] bool NShelver_RenameMedia(void* session, ItemID file,
                                                       const WCHAR* newName);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_RemoveMedia(void* session, ItemID category,
                                                        ItemID file);
CORVANA_EXPORT [[nodiscard]] bool NShelver_ReplaceItem(void* session, const WCHAR* oldPath,
                                                       const WCHAR* newPath);
CORVANA_EXPORT [[nodiscard]] ItemID
NShelver_FindItemInFolder(void* session, ItemID folder, const WCHAR* text, INT32 mode, BYTE unused);
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_AddHideFolder(void* session, INT32 kind,
                                                            const WCHAR* folder);
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_SaveChanges(void* session, const WCHAR* file);
CORVANA_EXPORT [[nodiscard]] bool NShelver_IsNeedUpdatePlaylistFile(void* session, ItemID category);
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_UpdatePlaylistFile(void* session, ItemID category);
// Does one step of the scan for each call and returns the root's answer for it. A busy session or
// one without a root gives E_FAIL.
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_ScanNextFolderInCache(void* session, INT32 restart);
// The root folders of the session's file cache: their count, then their
// paths (paths may be null).
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_GetMultiRoots(void* session, INT32* count,
                                                            WCHAR (*paths)[MAX_PATH]);
// No session: moves the file cache of a scan folder to another folder.
CORVANA_EXPORT [[nodiscard]] bool NShelver_ChangeScanPath(const WCHAR* oldFolder,
                                                          const WCHAR* newFolder);

// The session's view, passed through.
CORVANA_EXPORT [[nodiscard]] bool NShelver_CheckItemInFolder(void* session, const WCHAR* folder,
                                                             const WCHAR* name, BYTE folders,
                                                             WCHAR* foundPath);
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_GetIDByPath(void* session, const WCHAR* path,
                                                          WCHAR* out, BYTE folder);
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_GetPathByID(void* session, const WCHAR* id,
                                                          WCHAR* out, BYTE folder);
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_GetPathID(void* session, const WCHAR* path,
                                                        WCHAR* parent);
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_CreateFolderByPath(void* session, const WCHAR* path,
                                                                 WCHAR* out);
CORVANA_EXPORT [[nodiscard]] bool NShelver_IsItemExist(void* session, const WCHAR* path,
                                                       BYTE folder);

// Playlist plug-ins: one per session, registered by library file name
// (".dll" added when missing) and plug-in name; its collections become the
// root's last sub-categories.
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_AddExternPlaylist(void* session, const WCHAR* library,
                                                              const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] INT32
NShelver_RemoveExternPlaylist(void* session, const WCHAR* library, const WCHAR* name);
// The number of supported files below the folder the registered plug-in
// name stands for, and their total size.
CORVANA_EXPORT [[nodiscard]] INT32 NShelver_GetTotalFileNumOfExternPlaylist(void* session,
                                                                            const WCHAR* library,
                                                                            const WCHAR* name,
                                                                            UINT64* totalBytes);
// A new collection of the registered plug-in (spelled as callers bind it).
CORVANA_EXPORT [[nodiscard]] ItemID NShelver_CreateExtrenPlaylist(void* session, INT32 index,
                                                                  const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] HRESULT
NShelver_GetMediaStringValue(void* session, const ItemID* files, const WCHAR* key,
                             WCHAR (*out)[MAX_PATH], INT32* count);
// No session: loads the plug-in for this call alone and asks its general
// information.
CORVANA_EXPORT [[nodiscard]] HRESULT NShelver_GetExternPlaylistInfos(const WCHAR* library,
                                                                     WCHAR (*keys)[MAX_PATH],
                                                                     WCHAR (*values)[MAX_PATH],
                                                                     INT32 count, INT32* results);
// The count stands before the two arrays here, but after them in NShelver_GetExternPlaylistInfos,
// and there is no array for results.
CORVANA_EXPORT [[nodiscard]] HRESULT
NShelver_GetExternPlaylistInfosEx(void* session, const WCHAR* library, INT32 count,
                                  WCHAR (*keys)[MAX_PATH], WCHAR (*values)[MAX_PATH]);
// No session: keeps a plug-in loaded with one instance until destroyed.
CORVANA_EXPORT [[nodiscard]] void* NShelver_CreateExternLibraryHolder(const WCHAR* library);
// Takes the pointer from NShelver_CreateExternLibraryHolder and not a session handle. Both are
// void*, so the compiler does not catch a mix-up with NShelver_Destroy.
CORVANA_EXPORT void NShelver_DestroyExternLibraryHolder(void* holder);
