#pragma once

// The calendar events of one profile (table tEvent). A master event (a
// single event or a recurring series) has 0 in OriginalEventID; an
// exception replaces one occurrence of a series and holds the series'
// EventID there and the start of the occurrence it replaces. The store
// keeps recurrence rules as it is given them and never expands them: the
// time-window queries test each master's own start and end.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

class CEventAccess
    : public CPimProfileDataAccess<platform::com::DispatchImpl<IEventAccess, kEventAccessDispatch>>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IEventAccess, platform::com::Via<IDispatch, IEventAccess>>;

    CEventAccess() { SendTrace("CEventAccess::CEventAccess.[ENTER]"); }
    ~CEventAccess() { SendTrace("CEventAccess::~CEventAccess.[ENTER]"); }

    [[nodiscard]] HRESULT GetAllEvents(LONG* plErrorID, LONG* plNum,
                                       SAFEARRAY** ppEventInfo) override;
    [[nodiscard]] HRESULT AddEvent(LONG* plErrorID, tagEventInfo* pEventInfo,
                                   BSTR* pbstrEventID) override;
    [[nodiscard]] HRESULT DeleteEventByID(LONG* plErrorID, BSTR bstrEventID) override;
    [[nodiscard]] HRESULT DeleteAllEvents(LONG* plErrorID) override;
    [[nodiscard]] HRESULT ModifyEventByID(LONG* plErrorID, BSTR bstrEventID,
                                          tagEventInfo* pEventInfo) override;
    [[nodiscard]] HRESULT GetEventsByEventCategoryID(LONG* plErrorID, BSTR bstrEventCategoryID,
                                                     DATE dtStartDateTime, DATE dtEndDateTime,
                                                     LONG* plNum, SAFEARRAY** ppEventInfo) override;
    [[nodiscard]] HRESULT DeleteEventsByEventCategoryID(LONG* plErrorID,
                                                        BSTR bstrEventCategoryID) override;
    [[nodiscard]] HRESULT GetAllSelectedEvents(LONG* plErrorID, DATE dtStartDateTime,
                                               DATE dtEndDateTime, LONG* plNum,
                                               SAFEARRAY** ppEventInfo) override;
    [[nodiscard]] HRESULT GetEventByID(LONG* plErrorID, BSTR bstrEventID,
                                       tagEventInfo* pEventInfo) override;
    [[nodiscard]] HRESULT ExistEvent(LONG* plErrorID, BSTR bstrEventID,
                                     VARIANT_BOOL* pvbFound) override;
    [[nodiscard]] HRESULT GetAllExceptions(LONG* plErrorID, BSTR bstrEventID, LONG* plNum,
                                           SAFEARRAY** ppEventInfo) override;
    [[nodiscard]] HRESULT AddException(LONG* plErrorID, BSTR bstrEventID, tagEventInfo* pEventInfo,
                                       BSTR* pbstrExceptionID) override;
    [[nodiscard]] HRESULT DeleteExceptionByID(LONG* plErrorID, BSTR bstrExceptionID) override;
    [[nodiscard]] HRESULT ModifyExceptionByID(LONG* plErrorID, BSTR bstrExceptionID,
                                              tagEventInfo* pEventInfo) override;
    [[nodiscard]] HRESULT GetExceptionByID(LONG* plErrorID, BSTR bstrExceptionID,
                                           tagEventInfo* pEventInfo) override;

private:
    // The event columns of the profile's rows, from tEvent and `join`; the
    // caller goes on with " AND ..." conditions.
    CPimSql EventQuery(std::u16string_view join = {}) const;
    [[nodiscard]] HRESULT Insert(LONG* plErrorID, std::u16string_view series,
                                 tagEventInfo* pEventInfo, BSTR* pbstrID);
    [[nodiscard]] HRESULT Modify(LONG* plErrorID, BSTR bstrID, tagEventInfo* pEventInfo);
};
