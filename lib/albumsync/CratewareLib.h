/*
 * Fixes the binary contract between the sync engine and the album database: GUIDs, record layouts
 * and the vtable order of each interface. The access and management interfaces open and close a
 * database, while IAlbum and IAlbumFile read and write records and take an access object and a
 * profile through their common base. Records cross as plain structures, singly by pointer or many
 * in a SAFEARRAY, so their layout matters as much as the signatures. Reordering methods or fields
 * here still compiles but calls the wrong slot or reads the wrong column.
 */
#pragma once

// The album database's COM interface as its client (the album sync engine)
// compiles against it: the type library CratewareLib 1.0, its four classes
// and their dual interfaces. Every method returns an HRESULT.

#include "lib/albumsync/CratewareRecords.h"
#include "platform/com/dispatch.h"

#include <cstddef>

inline constexpr GUID LIBID_CratewareLib =
    MakeGuid(0xC3302F6C, 0x5526, 0x43F7, 0x806A, 0x58F99723FBAE);
inline constexpr GUID APPID_Crateware =
    MakeGuid(0xEA28AB02, 0xF075, 0x48CF, 0x8202, 0xC3FF3420985A);

// A CLSID picks the class to create, and the iid inside an interface picks the view of that
// object. COM compares both bit for bit.
inline constexpr CLSID CLSID_CratewareAccess =
    MakeGuid(0x30B93F67, 0xA425, 0x48BB, 0xAF18, 0x91B39690F157);
inline constexpr CLSID CLSID_MMManagement =
    MakeGuid(0x5FC93972, 0x53F1, 0x4CFB, 0xB22E, 0x99873C423582);
inline constexpr CLSID CLSID_AlbumFile =
    MakeGuid(0x7278D3EF, 0x6DCF, 0x4C17, 0xAD8A, 0x9562A891AF41);
inline constexpr CLSID CLSID_Album = MakeGuid(0x8BBB933C, 0x759A, 0x487D, 0xB5D2, 0x9C143016F58C);

// Texts and pointers are pointer-sized; the dates sit on 8-byte boundaries.
static_assert(alignof(DBAlbumInfo) == 8);
// The extra 8 bytes hold whatever lies between the ten texts and the date: offset 88 with 8-byte
// pointers, 48 with 4-byte ones.
static_assert(offsetof(DBAlbumInfo, dtSyncAnchor) == 10 * sizeof(BSTR) + 8);
static_assert(alignof(DBAlbumFileInfo) == 8);
static_assert(offsetof(DBAlbumFileInfo, dtFileLastModifiedOnPc) == 8 * sizeof(BSTR));
static_assert(offsetof(DBAlbumFileInfo, enChangeFlagOnPc) == 8 * sizeof(BSTR) + 6 * sizeof(DATE));
// With 8-byte pointers this is 64 + 48 + 64 = 176 bytes. The total matters as well as the offsets,
// because it is the stride at which QueryRows steps through a returned array.
static_assert(sizeof(DBAlbumFileInfo) == 8 * sizeof(BSTR) + 6 * sizeof(DATE) + 16 * sizeof(LONG));

// IDispatch takes vtable slots 0 to 6, so the first method here is slot 7 and the others follow in
// declaration order.
struct ICratewareAccess : IDispatch
{
    static constexpr IID iid = MakeGuid(0x09A65F87, 0xB900, 0x4BB1, 0xBE4E, 0x683A75636459);

    [[nodiscard]] virtual HRESULT OpenMMDatabase(BSTR bstrUser, BSTR bstrPwd, BSTR bstrDbFile) = 0;
    [[nodiscard]] virtual HRESULT CloseMMDatabase() = 0;
    // The answer arrives in the VARIANT_BOOL, where true is -1, so test it against VARIANT_FALSE
    // rather than comparing it with 1. The HRESULT tells only whether the call worked.
    [[nodiscard]] virtual HRESULT IsOpenMMDatabase(VARIANT_BOOL* pvbOpen) = 0;
    [[nodiscard]] virtual HRESULT ExecuteSQL(BSTR bstrSQL, BSTR* pbstrID) = 0;
    // The value left in pVM stands for the result set. The cursor methods below take the same
    // variable by address, up to FreeResultset.
    [[nodiscard]] virtual HRESULT QuerySQL(BSTR bstrSQL, LONG* plRow, LONG* plColumn,
                                           LONGLONG* pVM) = 0;
    [[nodiscard]] virtual HRESULT Reset(LONGLONG* pVM) = 0;
    [[nodiscard]] virtual HRESULT IsEOF(LONGLONG* pVM, VARIANT_BOOL* pvbEOF) = 0;
    [[nodiscard]] virtual HRESULT NextRow(LONGLONG* pVM) = 0;
    [[nodiscard]] virtual HRESULT GetFieldValue(LONGLONG* pVM, LONG lField, WCHAR* lpszFieldValue,
                                                ULONG lSize) = 0;
    [[nodiscard]] virtual HRESULT FreeResultset(LONGLONG* pVM) = 0;
};

struct IMMManagement : IDispatch
{
    static constexpr IID iid = MakeGuid(0x914AE80C, 0xE0E9, 0x4435, 0x9F90, 0xB42E8C06D1E5);

    [[nodiscard]] virtual HRESULT OpenMMDatabase(BSTR bstrUser, BSTR bstrPwd, BSTR bstrDbFile) = 0;
    [[nodiscard]] virtual HRESULT CloseMMDatabase() = 0;
    [[nodiscard]] virtual HRESULT IsOpenMMDatabase(VARIANT_BOOL* pvbOpen) = 0;
    // The caller must read ppvObject as the interface named by riid, since the compiler cannot
    // check a void pointer.
    [[nodiscard]] virtual HRESULT GetAccessInterface(GUID* riid, void** ppvObject) = 0;
    [[nodiscard]] virtual HRESULT SelectProfile(BSTR bstrProfileID) = 0;
};

// Slots 7 and 8 of IAlbum and IAlbumFile.
struct IMMDataAccess : IDispatch
{
    [[nodiscard]] virtual HRESULT SetCratewareAccess(ICratewareAccess* pCratewareAccess) = 0;
    [[nodiscard]] virtual HRESULT SetProfileID(BSTR bstrProfileID) = 0;
};

// Every plNum, though an input by its type, receives the number of records returned.
struct IAlbum : IMMDataAccess
{
    static constexpr IID iid = MakeGuid(0x9DEB3705, 0x919C, 0x40BA, 0x9AA5, 0x3EC3E284AEAF);

    [[nodiscard]] virtual HRESULT GetAlbumByPath(BSTR bstrPathOnPc, BSTR bstrPathOnDevice,
                                                 ULONG* plNum, SAFEARRAY** ppDBAlbumInfo) = 0;
    [[nodiscard]] virtual HRESULT AddAlbum(DBAlbumInfo* pDBAlbumInfo, BSTR* pbstrAlbumID) = 0;
    [[nodiscard]] virtual HRESULT ModifyAlbum(BSTR bstrAlbumID, DBAlbumInfo* pDBAlbumInfo) = 0;
    [[nodiscard]] virtual HRESULT DeleteAlbum(BSTR bstrAlbumID) = 0;
    [[nodiscard]] virtual HRESULT GetAlbumBySQL(BSTR bstrSQLPart, BSTR bstrConditon, ULONG* plNum,
                                                SAFEARRAY** ppDBAlbumInfo) = 0;
};

struct IAlbumFile : IMMDataAccess
{
    static constexpr IID iid = MakeGuid(0x5AA2B3FF, 0xF597, 0x4168, 0xB5B8, 0x1927620D525F);

    // The caller receives the array and must destroy it after copying out what it needs, as
    // QueryRows does.
    [[nodiscard]] virtual HRESULT GetDBAlbumFileInfos(BSTR bstrSQLPart, ULONG* plNum,
                                                      SAFEARRAY** ppFileInfo) = 0;
    [[nodiscard]] virtual HRESULT AddDBAlbumFileInfo(DBAlbumFileInfo* pFileInfo,
                                                     BSTR* pbstrFileID) = 0;
    [[nodiscard]] virtual HRESULT DeleteDBAlbumFileInfoByID(BSTR bstrFileID) = 0;
    [[nodiscard]] virtual HRESULT ModifyDBAlbumFileInfoByID(BSTR bstrFileID,
                                                            DBAlbumFileInfo* pFileInfo) = 0;
    [[nodiscard]] virtual HRESULT DeleteDBAlbumFileInfoByAlbumID(BSTR bstrAlbumID) = 0;
    [[nodiscard]] virtual HRESULT GetFileBySQL(BSTR bstrSQLPart, BSTR bstrConditon, ULONG* plNum,
                                               SAFEARRAY** ppFileInfo) = 0;
};
