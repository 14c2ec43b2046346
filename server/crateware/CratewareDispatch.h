/*
 * Maps late-bound calls on the four interfaces to their methods, one constant table for each
 * interface. A method's position in its table decides its DISPID, so an entry inserted, removed or
 * moved renumbers those after it and breaks callers that hold the old numbers.
 */
#pragma once

// The dispatch tables of the album database's dual interfaces: each
// interface's own methods in slot order, so that DISPID n calls slot 6 + n.

#include "lib/albumsync/CratewareLib.h"

#define CRATEWARE_DISPATCH(Itf, Method) PLATFORM_COM_DISPATCH(Itf, Method)

// The first seven slots, 0 to 6, belong to IUnknown and IDispatch, so OpenMMDatabase has DISPID 1
// and slot 7, and ExecuteSQL, the fourth entry, has DISPID 4 and slot 10.
inline constexpr platform::com::DispatchMethod kCratewareAccessDispatch[] = {
    CRATEWARE_DISPATCH(ICratewareAccess, OpenMMDatabase),
    CRATEWARE_DISPATCH(ICratewareAccess, CloseMMDatabase),
    CRATEWARE_DISPATCH(ICratewareAccess, IsOpenMMDatabase),
    CRATEWARE_DISPATCH(ICratewareAccess, ExecuteSQL),
    CRATEWARE_DISPATCH(ICratewareAccess, QuerySQL),
    CRATEWARE_DISPATCH(ICratewareAccess, Reset),
    CRATEWARE_DISPATCH(ICratewareAccess, IsEOF),
    CRATEWARE_DISPATCH(ICratewareAccess, NextRow),
    CRATEWARE_DISPATCH(ICratewareAccess, GetFieldValue),
    CRATEWARE_DISPATCH(ICratewareAccess, FreeResultset),
};

inline constexpr platform::com::DispatchMethod kMMManagementDispatch[] = {
    CRATEWARE_DISPATCH(IMMManagement, OpenMMDatabase),
    CRATEWARE_DISPATCH(IMMManagement, CloseMMDatabase),
    CRATEWARE_DISPATCH(IMMManagement, IsOpenMMDatabase),
    CRATEWARE_DISPATCH(IMMManagement, GetAccessInterface),
    CRATEWARE_DISPATCH(IMMManagement, SelectProfile),
};

// Read across each line, not down the columns: GetAlbumByPath is DISPID 3, AddAlbum 4 and
// GetAlbumBySQL 7, which is slot 13.
inline constexpr platform::com::DispatchMethod kAlbumDispatch[] = {
    CRATEWARE_DISPATCH(IAlbum, SetCratewareAccess), CRATEWARE_DISPATCH(IAlbum, SetProfileID),
    CRATEWARE_DISPATCH(IAlbum, GetAlbumByPath),     CRATEWARE_DISPATCH(IAlbum, AddAlbum),
    CRATEWARE_DISPATCH(IAlbum, ModifyAlbum),        CRATEWARE_DISPATCH(IAlbum, DeleteAlbum),
    CRATEWARE_DISPATCH(IAlbum, GetAlbumBySQL),
};

inline constexpr platform::com::DispatchMethod kAlbumFileDispatch[] = {
    CRATEWARE_DISPATCH(IAlbumFile, SetCratewareAccess),
    CRATEWARE_DISPATCH(IAlbumFile, SetProfileID),
    CRATEWARE_DISPATCH(IAlbumFile, GetDBAlbumFileInfos),
    CRATEWARE_DISPATCH(IAlbumFile, AddDBAlbumFileInfo),
    CRATEWARE_DISPATCH(IAlbumFile, DeleteDBAlbumFileInfoByID),
    CRATEWARE_DISPATCH(IAlbumFile, ModifyDBAlbumFileInfoByID),
    CRATEWARE_DISPATCH(IAlbumFile, DeleteDBAlbumFileInfoByAlbumID),
    CRATEWARE_DISPATCH(IAlbumFile, GetFileBySQL),
};
