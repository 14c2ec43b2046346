/*
 * Tests late-bound calls through IDispatch on a small calculator object whose methods are
 * described by a table. A call packs its arguments into VARIANTs, and Invoke finds the method by
 * its number, converts the arguments to the parameter types, runs the method and hands an omitted
 * last out parameter back as the result. The fixture keeps both the IDispatch pointer used for
 * calls and a pointer to the object behind it, so that tests can see what reached the method.
 * Refused calls must leave the result empty and the method unrun.
 */
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/com/tests/test_records.h"
#include "platform/com/tests/test_support.h"

#include <gtest/gtest.h>
#include <vector>

namespace platform::com
{
namespace
{
struct ICalc : IDispatch
{
    static constexpr IID iid = MakeGuid(0xC0000001, 0, 0, 0, 1);
    virtual HRESULT Add(LONG* plErrorID, LONG a, LONG b, LONG* plSum) = 0;
    virtual HRESULT Echo(LONG* plErrorID, BSTR bstrText, BSTR* pbstrEcho) = 0;
    virtual HRESULT Name(LONG* plErrorID, testing::tagOuter* pRecord) = 0;
    virtual HRESULT List(LONG* plErrorID, LONG lCount, SAFEARRAY** ppNames) = 0;
    virtual HRESULT Self(LONG* plErrorID, ICalc** ppSelf) = 0;
};

// The tests call by number, and the numbers follow this order from 1: Add is 1, Echo 2, Name 3,
// List 4 and Self 5. Moving an entry changes the numbers and breaks them.
inline constexpr DispatchMethod kCalcMethods[] = {
    PLATFORM_COM_DISPATCH(ICalc, Add), PLATFORM_COM_DISPATCH(ICalc, Echo),
    PLATFORM_COM_DISPATCH(ICalc, Name), PLATFORM_COM_DISPATCH(ICalc, List),
    PLATFORM_COM_DISPATCH(ICalc, Self)};

class CCalc : public ObjectRoot, public DispatchImpl<ICalc, kCalcMethods>
{
public:
    using ComInterfaces = InterfaceMap<ICalc, Via<IDispatch, ICalc>>;

    HRESULT Add(LONG* plErrorID, LONG a, LONG b, LONG* plSum) override
    {
        // The pointer itself is recorded, not its value, so a test can see that null was passed.
        // The size of the list also tells how often Add ran.
        m_errorIds.push_back(plErrorID);
        if (plErrorID)
        {
            *plErrorID = 0x77;
        }
        *plSum = a + b;
        return S_OK;
    }
    HRESULT Echo(LONG*, BSTR text, BSTR* echo) override
    {
        *echo = AllocBstr(BstrView(text));
        return S_OK;
    }
    HRESULT Name(LONG*, testing::tagOuter* record) override
    {
        // SysReAllocString frees the string the field held, so the caller must pass a record whose
        // bstrName is null or a valid BSTR.
        SysReAllocString(&record->bstrName, u"named");
        return S_OK;
    }
    HRESULT List(LONG*, LONG count, SAFEARRAY** names) override
    {
        *names = SafeArrayCreateVector(VT_BSTR, 0, count);
        return S_OK;
    }
    HRESULT Self(LONG*, ICalc** self) override
    {
        // QueryInterface adds the reference that goes out with the pointer; the receiver has to
        // release it.
        return QueryInterface(ICalc::iid, reinterpret_cast<void**>(self));
    }

    std::vector<LONG*> m_errorIds;
};

using testing::I4;
using testing::Text;

// Automation's mark for an argument the caller left out: an error VARIANT holding
// DISP_E_PARAMNOTFOUND. The tests pass it in the place of plErrorID.
VARIANT Missing()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

class Dispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateInstance<CCalc>(nullptr, IID_IDispatch, m_dispatch.ReceiveVoid()), S_OK);
        // The cast goes back down through ICalc, the base that provides this IDispatch. m_calc
        // takes no reference and is valid only while m_dispatch holds the object.
        m_calc = static_cast<CCalc*>(static_cast<ICalc*>(m_dispatch.Get()));
    }

    // Arguments in call order; Invoke takes them last first.
    HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result, UINT* argError = nullptr)
    {
        // Arguments 2 and 40 after a missing one travel as 40, 2, missing. The reversed vector
        // must outlive Invoke, since params only points into it.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        return m_dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr,
                                  argError);
    }

    ComPtr<IDispatch> m_dispatch;
    CCalc* m_calc = nullptr;
};

TEST_F(Dispatch, NamesMethodsInSlotOrder)
{
    const char16_t* names[] = {u"echo", u"ADD", u"nothing"};
    DISPID id = 0;
    for (int i = 0; i < 2; ++i)
    {
        LPOLESTR name = const_cast<LPOLESTR>(names[i]);
        EXPECT_EQ(m_dispatch->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
        // "echo" at i = 0 gives 2 and "ADD" at i = 1 gives 1; neither is spelled as in the
        // interface, so case does not matter.
        EXPECT_EQ(id, 2 - i);
    }
    LPOLESTR unknown = const_cast<LPOLESTR>(names[2]);
    EXPECT_EQ(m_dispatch->GetIDsOfNames(GUID_NULL, &unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    UINT count = 9;
    EXPECT_EQ(m_dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(Dispatch, PassesAMissingErrorPointerAsNullAndReturnsTheLastOut)
{
    VARIANT result;
    VariantInit(&result);
    // Three arguments for four parameters: the omitted plSum becomes the result, 2 + 40 = 42.
    ASSERT_EQ(Call(1, {Missing(), I4(2), I4(40)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    ASSERT_EQ(m_calc->m_errorIds.size(), 1u);
    EXPECT_EQ(m_calc->m_errorIds[0], nullptr);
}

TEST_F(Dispatch, PassesOutParametersByReference)
{
    LONG error = 0;
    LONG sum = 0;
    VARIANT errorArg;
    VariantInit(&errorArg);
    // A by-reference VARIANT carries the address of the caller's variable, and Add writes straight
    // through it. With all four parameters supplied nothing is left to return, so the result may
    // be null. The text "7" becomes 7, and 7 + 1 gives 8.
    errorArg.vt = VT_BYREF | VT_I4;
    errorArg.plVal = &error;
    VARIANT sumArg = errorArg;
    sumArg.plVal = &sum;
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"7");
    ASSERT_EQ(Call(1, {errorArg, text, I4(1), sumArg}, nullptr), S_OK)
        << "the text converts to a number";
    EXPECT_EQ(sum, 8);
    EXPECT_EQ(error, 0x77);
    // The caller still owns its arguments after the call, and of these only the text holds memory.
    VariantClear(&text);
}

struct Refusal
{
    const char* name;
    DISPID id;
    std::vector<VARIANT> args;
    HRESULT result;
};

class DispatchRefusal : public Dispatch, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(DispatchRefusal, RefusesBadCalls)
{
    const Refusal& c = GetParam();
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(c.id, c.args, &result), c.result);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_TRUE(m_calc->m_errorIds.empty()) << "the method was not called";
}

// Add has four parameters and takes three arguments, with the sum returned, or four, so two and
// five are refused. In the last case the count fits, but a plain number cannot serve as the
// pointer for plSum.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatchRefusal,
    ::testing::Values(
        Refusal{"NoSuchMember", 6, {}, DISP_E_MEMBERNOTFOUND},
        Refusal{"MemberZero", 0, {}, DISP_E_MEMBERNOTFOUND},
        Refusal{"TooFewArguments", 1, {Missing(), I4(1)}, DISP_E_BADPARAMCOUNT},
        Refusal{
            "TooManyArguments", 1, {Missing(), I4(1), I4(2), I4(3), I4(4)}, DISP_E_BADPARAMCOUNT},
        Refusal{"NotANumber", 1, {Missing(), Text(u"x"), I4(2)}, DISP_E_TYPEMISMATCH},
        Refusal{"ValueForAnOutPointer", 1, {Missing(), I4(1), I4(2), I4(3)}, DISP_E_TYPEMISMATCH}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(Dispatch, ReportsTheArgumentThatDidNotFit)
{
    UINT argError = 99;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(1, {Missing(), Text(u"x"), I4(2)}, &result, &argError), DISP_E_TYPEMISMATCH);
    // Reversed, the arguments are 2, "x", missing, which puts "x" at index 1.
    EXPECT_EQ(argError, 1u) << "the second argument, counted from the last";
}

TEST_F(Dispatch, RefusesNamedArgumentsAndOtherInterfaces)
{
    VARIANT arg = I4(1);
    DISPID named = 0;
    DISPPARAMS params{&arg, &named, 1, 1};
    EXPECT_EQ(
        m_dispatch->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_NONAMEDARGS);
    // The same named argument is still present, so this error shows that the interface id is
    // checked before the arguments.
    EXPECT_EQ(
        m_dispatch->Invoke(1, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, TakesRecordsOfTheirOwnTypeOnly)
{
    testing::tagOuter record{};
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_RECORD;
    arg.pvRecord = &record;
    arg.pRecInfo = testing::OuterInfo();
    ASSERT_EQ(Call(3, {Missing(), arg}, nullptr), S_OK);
    EXPECT_EQ(BstrView(record.bstrName), u"named");
    // Frees the string inside the record but not the record, which is a local variable and is
    // passed again below.
    arg.pRecInfo->RecordClear(&record);

    // The data is unchanged and only its description differs, so the refusal comes from comparing
    // record types.
    arg.pRecInfo = RecordInfoOf(testing::kInner);
    EXPECT_EQ(Call(3, {Missing(), arg}, nullptr), DISP_E_TYPEMISMATCH);
}

TEST_F(Dispatch, ReturnsStringsArraysAndInterfaces)
{
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Call(2, {Missing(), Text(u"back")}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(BstrView(result.bstrVal), u"back");
    VariantClear(&result);

    ASSERT_EQ(Call(4, {Missing(), I4(3)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(result.parray->rgsabound[0].cElements, 3u);
    VariantClear(&result);

    ASSERT_EQ(Call(5, {Missing()}, &result), S_OK);
    // ICalc derives from IDispatch, so its pointer is returned as VT_DISPATCH. VariantClear
    // releases the reference that Self added.
    EXPECT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, m_dispatch.Get());
    VariantClear(&result);
}
} // namespace
} // namespace platform::com
