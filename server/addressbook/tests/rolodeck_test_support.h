#pragma once

// What the server's tests share: the server registered and its manager
// created as the main program does, contact property bags filled from
// plain values, the records of contact items read back, and the
// independent readers and writers of both address books.

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"
#include "server/addressbook/RolodeckLib.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace rolodeck::testing
{
using platform::com::Bstr;
using platform::com::ComPtr;

inline constexpr DWORD kClassContext = 0x17;

HRESULT RegisterServer();
ComPtr<INAddrBookManager> CreateManager();
ComPtr<INPropertyContact> CreateBag();

// The contact as plain values: what a test writes and reads back.
struct Contact
{
    std::u16string display, family, given, middle, prefix, suffix, phoneticGiven, phoneticFamily;
    std::u16string nickname, note, company, department, title, office;
    std::vector<std::pair<LONG, std::u16string>> phones; // type code, number
    std::vector<std::pair<LONG, std::u16string>> sites;  // type code, url
    std::vector<std::u16string> emails;                  // in order (labels email-1...)
    struct Postal
    {
        LONG type;
        std::u16string street, city, region, code, country, pobox;
        bool operator==(const Postal&) const = default;
    };
    std::vector<Postal> postals;
    std::vector<std::pair<LONG, DATE>> events; // type code, date
    std::vector<std::pair<LONG, std::u16string>> relations;
    bool operator==(const Contact&) const = default;
};

// A bag that hands every call to a real one, with hooks: its groups can
// fail to be read, and something can happen when the book asks for its values.
class CForwardingBag final : public INPropertyContact
{
public:
    explicit CForwardingBag(ComPtr<INPropertyContact> bag) : m_bag(std::move(bag)) {}

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid == IID_IUnknown || iid == INPropertyContact::iid)
        {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return m_bag->QueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT put_Categories(BSTR v) override { return m_bag->put_Categories(v); }
    HRESULT Set_StructuredName(_tagStructuredName* v) override
    {
        return m_bag->Set_StructuredName(v);
    }
    HRESULT Set_Websites(SAFEARRAY* v) override { return m_bag->Set_Websites(v); }
    HRESULT Set_StructuredPostals(SAFEARRAY* v) override { return m_bag->Set_StructuredPostals(v); }
    HRESULT Set_Phones(SAFEARRAY* v) override { return m_bag->Set_Phones(v); }
    HRESULT Set_Emails(SAFEARRAY* v) override { return m_bag->Set_Emails(v); }
    HRESULT put_NickName(BSTR v) override { return m_bag->put_NickName(v); }
    HRESULT Set_Events(SAFEARRAY* v) override { return m_bag->Set_Events(v); }
    HRESULT Set_Organization(_tagOrganization* v) override { return m_bag->Set_Organization(v); }
    HRESULT put_Note(BSTR v) override { return m_bag->put_Note(v); }
    HRESULT get_Picture(BSTR* v) override { return m_bag->get_Picture(v); }
    HRESULT put_Picture(BSTR v) override { return m_bag->put_Picture(v); }
    HRESULT InternalSetPropInterface(IUnknown* v) override
    {
        return m_bag->InternalSetPropInterface(v);
    }
    HRESULT InternalGetPropsValue(ULONG r, ULONG* c, LONGLONG* v) override
    {
        ++valueCalls;
        if (onValues)
            onValues(valueCalls);
        const HRESULT hr = m_bag->InternalGetPropsValue(r, c, v);
        if (SUCCEEDED(hr) && onBuilt)
            onBuilt(*c, *v);
        return hr;
    }
    HRESULT InternalFreePropsValue(ULONG c, ULONGLONG v) override
    {
        return m_bag->InternalFreePropsValue(c, v);
    }
    HRESULT Set_Ims(SAFEARRAY* v) override { return m_bag->Set_Ims(v); }
    HRESULT Set_Relations(SAFEARRAY* v) override { return m_bag->Set_Relations(v); }
    HRESULT get_NoteRTF(BSTR* v) override { return m_bag->get_NoteRTF(v); }
    HRESULT put_NoteRTF(BSTR v) override { return m_bag->put_NoteRTF(v); }
    HRESULT get_IsOnlyGroupChanged(BOOL* v) override { return m_bag->get_IsOnlyGroupChanged(v); }
    HRESULT put_IsOnlyGroupChanged(BOOL v) override { return m_bag->put_IsOnlyGroupChanged(v); }
    HRESULT Set_Groups(SAFEARRAY* v) override { return m_bag->Set_Groups(v); }
    HRESULT Get_Groups(SAFEARRAY** v) override
    {
        return failGroups ? E_FAIL : m_bag->Get_Groups(v);
    }

    bool failGroups = false;
    int valueCalls = 0;
    std::function<void(int)> onValues;
    // Sees (and may change) the values the book is handed (count, address).
    std::function<void(ULONG, LONGLONG)> onBuilt;

private:
    ComPtr<INPropertyContact> m_bag;
    ULONG m_refs = 1;
};
// Fills the bag with the contact (the note as plain text and, for the MAPI
// kind, as RTF too).
void Fill(INPropertyContact* bag, const Contact& contact, bool rtfNote);
// The contact as the item gives it back.
Contact Read(INContactItem* item);
std::u16string NoteOf(INContactItem* item, bool* rtf);
std::string PictureOf(INContactItem* item, std::filesystem::path* copy = nullptr);

// Every contact of a walk, and whether it ended only at the end.
std::vector<ComPtr<INContactItem>> Walk(INAddrBook* book);
std::vector<ComPtr<INContactGroup>> WalkGroups(INAddrBook* book);
std::vector<std::u16string> Members(INContactGroup* group);
std::u16string EntryIdOf(INContactItem* item);
std::u16string NameOf(INContactGroup* group);
std::u16string EntryIdOf(INContactGroup* group);
SAFEARRAY* Strings(const std::vector<std::u16string>& texts);

// The independent reader: its JSON answer (null when it failed).
Json::Value RunReader(const std::vector<std::string>& args);
// The values of one property of a card the reader gave ("tel", "email"...).
std::vector<std::string> Values(const Json::Value& card, const char* name);

// A case over the book its parameter names, with a root of its own: the
// vCard folder below it, or the desktop service's book emptied first (the
// case skips where the service cannot run).
class EachBook : public ::testing::TestWithParam<AddrBookType>
{
protected:
    void SetUp() override;
    std::filesystem::path Folder() const;
    // The book opened anew (it reads its contacts again).
    ComPtr<INAddrBook> Open();
    // Every card of the book as its own reader (vobject, libebook) reads it.
    Json::Value Cards();

    corvana::testing::ScopedRoot m_root;
    ComPtr<INAddrBookManager> m_manager;
    ComPtr<INAddrBook> m_book;
};
std::string BookNameOf(AddrBookType kind);

// The types by which other programs (Evolution first) tell each kind of
// phone number (the records' type codes), and whether the line carries the
// code itself (the kinds the desktop's book has no field for).
struct PhoneKindTypes
{
    LONG kind;
    std::vector<std::string> types; // upper case, in any order on the line
    bool carriesCode;
};
const std::vector<PhoneKindTypes>& PhoneKinds();
// The kind of a TEL line as a reader gave it (its TYPE and X-CORVANA-KIND
// parameters); -1 when it fits no kind above.
LONG KindOfTel(const Json::Value& tel);

// A DATE of a calendar day.
DATE Day(int year, int month, int day);
std::string Utf8(std::u16string_view text);

// A small JPEG's bytes (any bytes serve; these start as a JPEG does).
std::string PictureBytes(char seed);
std::string Base64(const std::string& bytes);
std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& bytes);
} // namespace rolodeck::testing
