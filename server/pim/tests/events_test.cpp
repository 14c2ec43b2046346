// Events: series and their exceptions, the time windows and the selected categories.

#include "server/pim/tests/planwell_test_support.h"

#include <set>

namespace planwell::testing
{
namespace
{
// Both access objects belong to the profile made in SetUp. All and Exceptions go through m_events,
// so they keep showing that profile after a test has switched to another.
class Events : public PlanwellTest
{
protected:
    void SetUp() override
    {
        PlanwellTest::SetUp();
        UseNewProfile();
        m_events = Access<IEventAccess>();
        m_categories = Access<IEventCategoryAccess>();
    }

    std::u16string AddCategory(const char16_t* name, LONG selected)
    {
        tagEventCategoryInfo category{};
        Bstr text(name);
        category.bstrEventCategoryName = text.Get();
        category.bIsSelected = selected;
        Bstr id;
        EXPECT_EQ(m_categories->AddEventCategory(nullptr, &category, id.Receive()), S_OK);
        return Text(id.Get());
    }
    // One helper for both kinds: with a series id the event is added as an exception of that
    // series, without one as an event of its own. Dates count days, so 40000.5 is noon of day
    // 40000. The Bstrs must outlive the call, as the record holds only their pointers.
    std::u16string AddEvent(const char16_t* subject, DATE start, DATE end,
                            const std::u16string& category = u"",
                            const std::u16string& series = u"")
    {
        tagEventInfo event{};
        Bstr text(subject);
        Bstr categoryID(category);
        event.bstrSubject = text.Get();
        event.bstrEventCategoryID = categoryID.Get();
        event.dtStartDateTime = start;
        event.dtEndDateTime = end;
        Bstr id;
        Bstr seriesID(series);
        HRESULT hr = series.empty()
                         ? m_events->AddEvent(nullptr, &event, id.Receive())
                         : m_events->AddException(nullptr, seriesID.Get(), &event, id.Receive());
        EXPECT_EQ(hr, S_OK);
        return Text(id.Get());
    }
    // Returns a set, so tests need not care about the order of the list. Equal subjects collapse
    // into one, so a test must give its events different subjects to tell them apart.
    static std::set<std::u16string> Subjects(HRESULT hr, SAFEARRAY* array)
    {
        EXPECT_EQ(hr, S_OK);
        std::set<std::u16string> subjects;
        for (auto& event : Own(TakeRecords<tagEventInfo>(array)))
        {
            subjects.insert(Text(event->bstrSubject));
        }
        return subjects;
    }
    std::set<std::u16string> All()
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        // The result is stored first. If the call were written as an argument next to the array,
        // C++ could read the array pointer before the call had filled it.
        HRESULT hr = m_events->GetAllEvents(nullptr, &n, &a);
        return Subjects(hr, a);
    }
    std::set<std::u16string> Exceptions(const std::u16string& series)
    {
        Bstr id(series);
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = m_events->GetAllExceptions(nullptr, id.Get(), &n, &a);
        return Subjects(hr, a);
    }

    ComPtr<IEventAccess> m_events;
    ComPtr<IEventCategoryAccess> m_categories;
};

TEST_F(Events, KeepExceptionsApartFromTheirSeries)
{
    std::u16string series = AddEvent(u"weekly", 40000.5, 40000.6);
    std::u16string exception = AddEvent(u"moved", 40007.7, 40007.8, u"", series);
    AddEvent(u"single", 40001.5, 40001.6);
    EXPECT_EQ(All(), (std::set<std::u16string>{u"weekly", u"single"}));
    EXPECT_EQ(Exceptions(series), std::set<std::u16string>{u"moved"});

    Bstr exceptionID(exception);
    Owned<tagEventInfo> event;
    EXPECT_EQ(m_events->GetEventByID(nullptr, exceptionID.Get(), event.get()), E_UNEXPECTED)
        << "an exception is no event of its own";
    ASSERT_EQ(m_events->GetExceptionByID(nullptr, exceptionID.Get(), event.get()), S_OK);
    EXPECT_EQ(Text(event->bstrSubject), u"moved");
    VARIANT_BOOL found = VARIANT_FALSE;
    // ExistEvent looks at exceptions as well, unlike GetEventByID, which has just refused the same
    // id.
    EXPECT_EQ(m_events->ExistEvent(nullptr, exceptionID.Get(), &found), S_OK);
    EXPECT_EQ(found, VARIANT_TRUE);

    Bstr seriesID(series);
    ASSERT_EQ(m_events->DeleteEventByID(nullptr, seriesID.Get()), S_OK);
    EXPECT_TRUE(Exceptions(series).empty()) << "a series goes with its exceptions";
    EXPECT_EQ(All(), std::set<std::u16string>{u"single"});
}

TEST_F(Events, DeletingAnExceptionByAMastersIdLeavesItsExceptions)
{
    std::u16string series = AddEvent(u"series", 40000.5, 40000.6);
    AddEvent(u"exception", 40001.5, 40001.6, u"", series);
    Bstr seriesID(series);
    // Given a master's id, this method deletes that row alone. DeleteEventByID would have taken
    // the exceptions along; here the exception stays behind and can still be listed by the id of
    // the deleted series.
    ASSERT_EQ(m_events->DeleteExceptionByID(nullptr, seriesID.Get()), S_OK);
    EXPECT_TRUE(All().empty());
    EXPECT_EQ(Exceptions(series), std::set<std::u16string>{u"exception"});
}

TEST_F(Events, WindowsTakeTheMastersThatOverlapThemBoundsIncluded)
{
    std::u16string selected = AddCategory(u"Work", 1);
    std::u16string hidden = AddCategory(u"Hidden", 0);
    // The window is one day long. An event belongs to it if it starts no later than the window's
    // end and ends no earlier than its start: an end at exactly 40010.0 counts, an end at 40009.9
    // does not.
    const DATE start = 40010.0;
    const DATE end = 40011.0;
    AddEvent(u"ends at the start", 40009.5, start, selected);
    AddEvent(u"starts at the end", end, 40011.5, selected);
    AddEvent(u"around", 40009.0, 40012.0, selected);
    AddEvent(u"before", 40008.0, 40009.9, selected);
    AddEvent(u"after", 40011.1, 40012.0, selected);
    // This event and the next lie well inside the window, so only their category can keep them
    // out: one is not selected, the other does not exist.
    AddEvent(u"hidden category", 40010.2, 40010.3, hidden);
    AddEvent(u"no such category", 40010.2, 40010.3, u"999");
    // The master lies ten days before the window while its exception falls inside it. Neither may
    // be listed, because the window is compared with the dates of masters only.
    std::u16string series = AddEvent(u"series outside", 40000.0, 40000.1, selected);
    AddEvent(u"exception inside", 40010.5, 40010.6, selected, series);

    LONG n = 0;
    SAFEARRAY* a = nullptr;
    HRESULT hr = m_events->GetAllSelectedEvents(nullptr, start, end, &n, &a);
    EXPECT_EQ(Subjects(hr, a),
              (std::set<std::u16string>{u"ends at the start", u"starts at the end", u"around"}));

    Bstr hiddenID(hidden);
    // Asking for a category by its id ignores whether it is selected, so the hidden event shows up
    // here.
    hr = m_events->GetEventsByEventCategoryID(nullptr, hiddenID.Get(), start, end, &n, &a);
    EXPECT_EQ(Subjects(hr, a), std::set<std::u16string>{u"hidden category"});

    ASSERT_EQ(m_events->DeleteEventsByEventCategoryID(nullptr, hiddenID.Get()), S_OK);
    // A window wide enough for all dates used here, so an empty result means that the events are
    // gone and not merely out of range.
    hr = m_events->GetEventsByEventCategoryID(nullptr, hiddenID.Get(), 0, 3000000, &n, &a);
    EXPECT_TRUE(Subjects(hr, a).empty());
}

TEST_F(Events, BelongToTheirProfile)
{
    std::u16string mine = AddEvent(u"mine", 40000.5, 40000.6);
    UseNewProfile(u"Other");
    ComPtr<IEventAccess> otherEvents = Access<IEventAccess>();
    Bstr id(mine);
    Owned<tagEventInfo> event;
    EXPECT_EQ(otherEvents->GetEventByID(nullptr, id.Get(), event.get()), E_UNEXPECTED);
    // Deleting another profile's event reports success, just as for an id that matches nothing.
    // Only the list of the first profile below shows that the event is still there.
    EXPECT_EQ(otherEvents->DeleteEventByID(nullptr, id.Get()), S_OK);
    EXPECT_EQ(otherEvents->DeleteAllEvents(nullptr), S_OK);
    EXPECT_EQ(All(), std::set<std::u16string>{u"mine"});
    VARIANT_BOOL found = VARIANT_FALSE;
    EXPECT_EQ(otherEvents->ExistEvent(nullptr, id.Get(), &found), S_OK);
    EXPECT_EQ(found, VARIANT_TRUE) << "any profile's event exists";
    ASSERT_EQ(m_events->DeleteAllEvents(nullptr), S_OK);
    EXPECT_TRUE(All().empty());
}

TEST_F(Events, NeedASubject)
{
    // The zeroed record has a null subject, and both ways of adding must refuse it. The count at
    // the end shows that neither wrote a row first.
    tagEventInfo event{};
    LONG error = 0;
    Bstr id;
    EXPECT_EQ(m_events->AddEvent(&error, &event, id.Receive()), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    Bstr series(u"1");
    EXPECT_EQ(m_events->AddException(&error, series.Get(), &event, id.Receive()), E_INVALIDARG);
    EXPECT_EQ(Scalar(u"SELECT count(*) FROM [tEvent];"), u"0");
}

TEST_F(Events, CategoriesCountOnlyOneAsSetAndKeepTheirFlagsByIndex)
{
    AddCategory(u"Selected", 1);
    // The value 2 can only get in by SQL. The selected flag stays 1, so reading the two flags back
    // as 1 and 0 also shows that they are not mixed up.
    ASSERT_EQ(Sql(u"UPDATE [tEventCategory] SET [ToBeSynced] = 2;"), S_OK);
    LONG count = 0;
    ASSERT_EQ(m_categories->GetNumOfEventCategories(nullptr, &count), S_OK);
    ASSERT_EQ(count, 1);
    Owned<tagEventCategoryInfo> category;
    // Indexes start at 0, so this is the single category counted above.
    ASSERT_EQ(m_categories->GetEventCategoryByIndex(nullptr, 0, category.get()), S_OK);
    EXPECT_EQ(category->bIsSelected, 1);
    EXPECT_EQ(category->bToBeSynced, 0) << "a stored 2 is not 1";
}

TEST_F(Events, ModifyingKeepsEventsAndExceptionsWhereTheyBelong)
{
    std::u16string series = AddEvent(u"weekly", 40000.5, 40000.6);
    std::u16string exception = AddEvent(u"moved", 40007.7, 40007.8, u"", series);
    // Moves the time of change back to 2001, below day 40000, so the later check passes only if
    // the modify sets a new time.
    ASSERT_EQ(Sql(u"UPDATE [tEvent] SET [Modified] = '2001-01-01 00:00:00';"), S_OK);
    Bstr seriesID(series);
    Bstr exceptionID(exception);
    Bstr subject(u"it's renamed");
    tagEventInfo changed{};
    changed.bstrSubject = subject.Get();
    changed.dtStartDateTime = 40001.25;
    changed.dtEndDateTime = 40001.5;
    changed.stRecurrence.ePattern = enumRecurrencePattern_Weekly;
    changed.stRecurrence.Weekly.lDays = 0x2A;
    ASSERT_EQ(m_events->ModifyEventByID(nullptr, seriesID.Get(), &changed), S_OK);
    Owned<tagEventInfo> event;
    ASSERT_EQ(m_events->GetEventByID(nullptr, seriesID.Get(), event.get()), S_OK);
    // The id was passed as an argument and is not set in the record, so it is filled in before the
    // record is compared with what was read.
    changed.bstrEventID = seriesID.Get();
    ExpectSameFields(changed, event.value, {u"bstrEventCategoryID", u"dtModified"});
    EXPECT_GT(event->dtModified, 40000.0) << "the time of the change";
    EXPECT_EQ(All(), (std::set<std::u16string>{u"it's renamed"})) << "the series stays a series";
    EXPECT_EQ(Exceptions(series), std::set<std::u16string>{u"moved"});

    Bstr again(u"moved again");
    // The record is reused, so the exception also receives the dates and the weekly pattern of the
    // series. It must still be listed under its series and not among the events.
    changed.bstrSubject = again.Get();
    changed.dtOriginalStartTime = 40007.5;
    ASSERT_EQ(m_events->ModifyExceptionByID(nullptr, exceptionID.Get(), &changed), S_OK);
    EXPECT_EQ(Exceptions(series), std::set<std::u16string>{u"moved again"})
        << "the exception stays with its series";
    EXPECT_EQ(All(), (std::set<std::u16string>{u"it's renamed"}));
    Owned<tagEventInfo> moved;
    ASSERT_EQ(m_events->GetExceptionByID(nullptr, exceptionID.Get(), moved.get()), S_OK);
    EXPECT_EQ(moved->dtOriginalStartTime, 40007.5);

    UseNewProfile(u"Other");
    ComPtr<IEventAccess> others = Access<IEventAccess>();
    Bstr theirs(u"theirs");
    changed.bstrSubject = theirs.Get();
    // Both calls succeed although the ids belong to the first profile. The lists below go through
    // m_events and must still show the earlier subjects.
    EXPECT_EQ(others->ModifyEventByID(nullptr, seriesID.Get(), &changed), S_OK);
    EXPECT_EQ(others->ModifyExceptionByID(nullptr, exceptionID.Get(), &changed), S_OK);
    EXPECT_EQ(All(), (std::set<std::u16string>{u"it's renamed"}))
        << "another profile's events are not changed";
    EXPECT_EQ(Exceptions(series), std::set<std::u16string>{u"moved again"});

    LONG error = 0;
    Bstr empty(u"");
    EXPECT_EQ(m_events->ModifyEventByID(&error, empty.Get(), &changed), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    EXPECT_EQ(m_events->ModifyExceptionByID(nullptr, exceptionID.Get(), nullptr), E_INVALIDARG);
}

TEST_F(Events, CategoriesAreModifiedAndDeletedAlone)
{
    std::u16string kept = AddCategory(u"Kept", 1);
    std::u16string gone = AddCategory(u"Gone", 1);
    // An event in the category that is about to be deleted. It must remain in the full list
    // afterwards, with a category id that no longer names anything.
    AddEvent(u"of the gone category", 40000.5, 40000.6, gone);
    Bstr keptID(kept);
    Bstr name(u"Renamed");
    // The fields are filled by position, so a change to the order of the struct's members would
    // silently alter this test.
    tagEventCategoryInfo changed{nullptr, name.Get(), 0x123456, 1, 0, 0};
    ASSERT_EQ(m_categories->ModifyEventCategoryByID(nullptr, keptID.Get(), &changed), S_OK);
    Bstr goneID(gone);
    ASSERT_EQ(m_categories->DeleteEventCategoryByID(nullptr, goneID.Get()), S_OK);

    LONG n = 0;
    SAFEARRAY* a = nullptr;
    ASSERT_EQ(m_categories->GetAllEventCategories(nullptr, &n, &a), S_OK);
    auto categories = Own(TakeRecords<tagEventCategoryInfo>(a));
    ASSERT_EQ(categories.size(), 1u);
    // As with events, the id is added only for the comparison; the modify took it as an argument.
    changed.bstrEventCategoryID = keptID.Get();
    ExpectSameFields(changed, categories[0].value, {u"dtModified"});
    EXPECT_EQ(All(), std::set<std::u16string>{u"of the gone category"})
        << "a category's events stay when it goes";
    Bstr empty(u"");
    EXPECT_EQ(m_categories->DeleteEventCategoryByID(nullptr, empty.Get()), E_INVALIDARG);
    EXPECT_EQ(m_categories->ModifyEventCategoryByID(nullptr, keptID.Get(), nullptr), E_INVALIDARG);
}
} // namespace
} // namespace planwell::testing
