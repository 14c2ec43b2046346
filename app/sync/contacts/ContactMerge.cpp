/*
 * Merges two versions of a contact, with the state of the last sync as an optional base, into one
 * record, or into three when the versions disagree. ConflictCompare runs one merge step per member
 * of the contact, and each step writes to the same three targets: the agreed record, the one where
 * the first side wins and the one where the second side wins. Choose makes the decision for a
 * single value; repeated kinds first pair their items through a Rules object and then decide pair
 * by pair. Each step reports whether it met a conflict, and the count decides which targets the
 * caller receives. Targets may share objects with the input records, so a change to a finished
 * target has to check for sharing first, as AppendSuffix does.
 */
#include "app/sync/contacts/ContactMerge.h"

#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/ContactKinds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>

namespace
{
using namespace contacts;

// The three targets that the steps fill side by side. They differ only where the sides disagree:
// merged then usually has a gap, while firstWins and secondWins each carry their own side's value.
// They must be kept in step even before a conflict is found, because a later step may still find
// one and all three are then handed out.
struct Results
{
    CSmartPtr<ws::CPSRawContact> merged;
    CSmartPtr<ws::CPSRawContact> firstWins;
    CSmartPtr<ws::CPSRawContact> secondWins;
};

// Does nothing when there is no logger; the conflict still counts through the caller's return
// value.
void LogConflict(const char16_t* label)
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(u"%s duplicate", label);
    }
}

// The three-way choice for one value. Without a base (or when the base had
// no value) a value only one side has is kept; with one, a side that kept
// the base's value yields to the side that changed or emptied it.
enum class Pick
{
    // Also the answer when neither side has a value, or when the first side's removal stands. A
    // caller must therefore be ready to find nothing on the picked side.
    First,
    Second,
    Conflict,
};

// An equality flag is true only if both values exist, so false can mean either different or
// missing. Choose reads the presence flags first for that reason.
struct Sides
{
    bool bFirst;             // the first side has a value
    bool bSecond;            // the second side has a value
    bool bBase;              // the base has a value
    bool bFirstEqualsSecond; // both have values and they are equal
    bool bFirstEqualsBase;   // both have values and they are equal
    bool bSecondEqualsBase;  // both have values and they are equal
};

// Examples with base "1": first "1" and second "2" give Second, as only the second side changed.
// First "2" and second "3" give Conflict. First empty and second "1" give First, so the removal
// stands, while first empty and second "2" give Conflict, a removal against a change. Without a
// base, "1" against "2" is a Conflict because nothing shows which side changed.
Pick Choose(const Sides& s)
{
    if (!s.bFirst && !s.bSecond)
    {
        return Pick::First;
    }
    if (!s.bFirst)
    {
        if (!s.bBase)
        {
            return Pick::Second;
        }
        return s.bSecondEqualsBase ? Pick::First : Pick::Conflict;
    }
    if (!s.bSecond)
    {
        if (!s.bBase)
        {
            return Pick::First;
        }
        return s.bFirstEqualsBase ? Pick::Second : Pick::Conflict;
    }
    // Equal values settle the matter before the base is looked at, so the same change made on both
    // sides is no conflict.
    if (s.bFirstEqualsSecond)
    {
        return Pick::First;
    }
    if (s.bBase && s.bFirstEqualsBase)
    {
        return Pick::Second;
    }
    if (s.bBase && s.bSecondEqualsBase)
    {
        return Pick::First;
    }
    return Pick::Conflict;
}

using Equal = bool (*)(const std::u16string&, const std::u16string&);

// Exact comparison: a difference in case or spacing counts as a change.
bool Identical(const std::u16string& a, const std::u16string& b)
{
    return a == b;
}

bool SameDay(const std::u16string& a, const std::u16string& b)
{
    return IsSameDay(a.c_str(), b.c_str());
}

// Collects the flags for one field. The equality function runs only on two values that are
// present, so it never sees an empty text, and any of the three objects may be null.
template <class T>
Sides SidesOf(T* first, T* second, T* base, const TextMember<T>& member, Equal equal)
{
    const bool a = HasValue(first, member);
    const bool b = HasValue(second, member);
    const bool o = HasValue(base, member);
    const std::u16string va = ValueOf(first, member);
    const std::u16string vb = ValueOf(second, member);
    const std::u16string vo = ValueOf(base, member);
    return {a, b, o, a && b && equal(va, vb), a && o && equal(va, vo), b && o && equal(vb, vo)};
}

// One text field into the same field of three targets; every target ends
// with the field set (empty where it took nothing).
template <class T>
bool MergeTextField(T* first, T* second, T* base, T* merged, T* firstWins, T* secondWins,
                    const TextMember<T>& member, const char16_t* label,
                    bool bNeverConflicts = false)
{
    // Taken as plain texts up front, so a null side simply writes an empty field into the targets.
    const std::u16string va = ValueOf(first, member);
    const std::u16string vb = ValueOf(second, member);
    const Pick pick = Choose(SidesOf(first, second, base, member, &Identical));
    bool conflict = false;
    switch (pick)
    {
    case Pick::First:
        (merged->*member.set)(va);
        (firstWins->*member.set)(va);
        (secondWins->*member.set)(va);
        break;
    case Pick::Second:
        (merged->*member.set)(vb);
        (firstWins->*member.set)(vb);
        (secondWins->*member.set)(vb);
        break;
    case Pick::Conflict:
        // For a field that must not raise a conflict alone: merged takes the first side's text and
        // false is returned, but firstWins and secondWins still get their own texts in case
        // another field conflicts.
        if (bNeverConflicts)
        {
            (merged->*member.set)(va);
        }
        else
        {
            (merged->*member.set)(std::u16string());
            // Field labels as the records spell them ("sCity").
            std::u16string field = label;
            if (!field.empty() && field[0] == u'S')
            {
                field[0] = u's';
            }
            LogConflict(field.c_str());
            conflict = true;
        }
        (firstWins->*member.set)(va);
        (secondWins->*member.set)(vb);
        break;
    }
    return conflict;
}

// Two items pair only if both have a type and the types are equal. An item without a type pairs
// with nothing, not even with another item without one.
template <class Item>
bool SameIType(Item* a, Item* b)
{
    return a->IsValidIType() && b->IsValidIType() && a->GetIType() == b->GetIType();
}

// How one repeated kind pairs and merges its items.
template <class Kind>
struct Rules
{
    using Item = typename Kind::Item;
    // Names the kind in the log when a pair conflicts.
    const char16_t* label;
    std::function<bool(Item*, Item*)> pairs;       // counterparts by key
    std::function<bool(Item*, Item*)> sameContent; // an item unchanged
    // Merges a pair into the three targets; true on a conflict.
    std::function<bool(const Kind&, Item*, Item*, Item*, Results&, typename Kind::Wrapper*,
                       typename Kind::Wrapper*, typename Kind::Wrapper*)>
        mergePair;
};

// Returns the index of the first item not yet paired that matches, or -1. Several items with the
// same key are thus paired in list order: two phones of one type on each side pair first with
// first and second with second. The paired list must be as long as items, and the caller sets the
// flag for the index it gets.
template <class Item>
int FindCounterpart(const std::vector<CSmartPtr<Item>>& items, Item* item,
                    const std::vector<bool>& paired, const std::function<bool(Item*, Item*)>& match)
{
    if (!item)
    {
        return -1;
    }
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (!paired[i] && match(item, items[i]))
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A kind with one value field: the pair agrees, or one of its items wins.
template <class Kind>
Rules<Kind> ValueRules(const char16_t* label,
                       std::function<bool(typename Kind::Item*, typename Kind::Item*)> pairs,
                       TextMember<typename Kind::Item> value, Equal equal)
{
    using Item = typename Kind::Item;
    Rules<Kind> rules;
    rules.label = label;
    rules.pairs = std::move(pairs);
    // Two items without a value count as unchanged, and an item with a value never equals one
    // without. Parts of the item other than this value are not compared.
    rules.sameContent = [value, equal](Item* a, Item* b)
    {
        const bool ha = HasValue(a, value);
        const bool hb = HasValue(b, value);
        return ha == hb && (!ha || equal(ValueOf(a, value), ValueOf(b, value)));
    };
    // Appends whole source items rather than rebuilt ones, so the winner brings its other members
    // along. The base item may be null, which Choose sees as no base value.
    rules.mergePair = [value, equal, label](const Kind& kind, Item* a, Item* b, Item* o, Results&,
                                            typename Kind::Wrapper* t1, typename Kind::Wrapper* t2,
                                            typename Kind::Wrapper* t3)
    {
        switch (Choose(SidesOf(a, b, o, value, equal)))
        {
        case Pick::First:
            kind.Append(t1, a);
            kind.Append(t2, a);
            kind.Append(t3, a);
            return false;
        case Pick::Second:
            kind.Append(t1, b);
            kind.Append(t2, b);
            kind.Append(t3, b);
            return false;
        case Pick::Conflict:
            break;
        }
        // The disputed pair is left out of the merged wrapper; each of the other two gets its own
        // side's item.
        kind.Append(t2, a);
        kind.Append(t3, b);
        LogConflict(label);
        return true;
    };
    return rules;
}

// A kind merged field by field into rebuilt items (postal addresses,
// organisations).
template <class Kind>
Rules<Kind> FieldRules(const char16_t* label, std::vector<TextMember<typename Kind::Item>> fields,
                       const TextMember<typename Kind::Item>* formatted)
{
    using Item = typename Kind::Item;
    Rules<Kind> rules;
    rules.label = label;
    rules.pairs = &SameIType<Item>;
    // The formatted text takes part in the comparison with the base, so an item in which only that
    // text changed is not mistaken for an unchanged one.
    auto all = fields;
    if (formatted)
    {
        all.push_back(*formatted);
    }
    rules.sameContent = [all](Item* a, Item* b)
    {
        return std::all_of(all.begin(), all.end(),
                           [&](const TextMember<Item>& m)
                           { return ValueOf(a, m) == ValueOf(b, m); });
    };
    // Kept by value, because the lambda lives on inside the rules and must not depend on the
    // pointer passed in.
    std::optional<TextMember<Item>> formattedField;
    if (formatted)
    {
        formattedField = *formatted;
    }
    rules.mergePair = [fields, formattedField](const Kind& kind, Item* a, Item* b, Item* o,
                                               Results&, typename Kind::Wrapper* t1,
                                               typename Kind::Wrapper* t2,
                                               typename Kind::Wrapper* t3)
    {
        // Three separate items are needed, since their fields can differ after a conflict. They
        // receive the type and the listed fields only, so any other member of the source items is
        // not carried over.
        CSmartPtr<Item> q1 = kind.NewItem();
        CSmartPtr<Item> q2 = kind.NewItem();
        CSmartPtr<Item> q3 = kind.NewItem();
        // The pair was matched by type, so the first item's type is the second's as well.
        if (a->IsValidIType())
        {
            q1->SetIType(a->GetIType());
            q2->SetIType(a->GetIType());
            q3->SetIType(a->GetIType());
        }
        bool conflict = false;
        for (std::size_t i = 0; i < fields.size(); ++i)
        {
            // The |= evaluates the call each time, so the remaining fields are still merged after
            // a conflict. Conflicts are settled per field: if only the city differs, the merged
            // item keeps the street and has an empty city.
            conflict |= MergeTextField<Item>(a, b, o, q1, q2, q3, fields[i], fields[i].name);
            // The formatted address follows the city and country.
            if (formattedField && i == 1)
            {
                (void)MergeTextField<Item>(a, b, o, q1, q2, q3, *formattedField,
                                           formattedField->name, true);
            }
        }
        kind.Append(t1, q1);
        kind.Append(t2, q2);
        kind.Append(t3, q3);
        return conflict;
    };
    return rules;
}

// Merges one repeated kind in two passes: first the first side's items with their counterparts,
// then what is left of the second side. Results keep that order. Returns true if at least one pair
// conflicted; items without a counterpart never cause a conflict.
template <class Kind>
bool MergeCollection(const Kind& kind, const Rules<Kind>& rules, ws::CPSRawContact* first,
                     ws::CPSRawContact* second, ws::CPSRawContact* base, Results& results)
{
    using Item = typename Kind::Item;
    CSmartPtr<typename Kind::Wrapper> wa = (first->*kind.getWrapper)();
    CSmartPtr<typename Kind::Wrapper> wb = (second->*kind.getWrapper)();
    CSmartPtr<typename Kind::Wrapper> wo = base ? (base->*kind.getWrapper)() : nullptr;
    // Counts entries rather than wrappers, so a wrapper with nothing in it is treated as absent
    // when the path below is chosen.
    const bool ea = kind.HasEntries(wa);
    const bool eb = kind.HasEntries(wb);
    const bool eo = kind.HasEntries(wo);

    // Item by item work is needed when both sides have entries, or when one side has some and the
    // base had some too, because a missing item may then be a removal. With entries on the first
    // side only and none in the base, the first side's wrapper is taken as it is.
    if (!(ea && eb) && !(eo && (ea || eb)))
    {
        // One side (or none) has entries and nothing was removed since the
        // last sync: the wrapper is shared whole.
        CSmartPtr<typename Kind::Wrapper> taken = !ea && wb ? wb : wa;
        // The same wrapper object goes into the three results and still belongs to the input
        // contact. It is null when neither side has a wrapper, and the member then stays unset.
        if (taken)
        {
            (results.merged->*kind.setWrapper)(taken);
            (results.firstWins->*kind.setWrapper)(taken);
            (results.secondWins->*kind.setWrapper)(taken);
        }
        return false;
    }

    // These belong to merged, firstWins and secondWins in that order. They are set on the results
    // at the end even if each item was dropped, so the kind can come out as an empty wrapper.
    CSmartPtr<typename Kind::Wrapper> t1 = kind.NewWrapper();
    CSmartPtr<typename Kind::Wrapper> t2 = kind.NewWrapper();
    CSmartPtr<typename Kind::Wrapper> t3 = kind.NewWrapper();
    const std::vector<CSmartPtr<Item>> itemsA = kind.Items(wa);
    const std::vector<CSmartPtr<Item>> itemsB = kind.Items(wb);
    const std::vector<CSmartPtr<Item>> itemsO = kind.Items(wo);
    // One flag per item, so that none serves as counterpart twice. Without them, two items of the
    // same type on the first side would both pair with the same item of the second.
    std::vector<bool> pairedB(itemsB.size(), false);
    std::vector<bool> pairedO(itemsO.size(), false);

    // The base's counterpart of an item, taken at most once.
    auto baseOf = [&](Item* item) -> Item*
    {
        const int index = FindCounterpart(itemsO, item, pairedO, rules.pairs);
        if (index < 0)
        {
            return nullptr;
        }
        // Marked as used even if the content differs, so a later item with the same key has to
        // look for another base item.
        pairedO[static_cast<std::size_t>(index)] = true;
        return itemsO[static_cast<std::size_t>(index)];
    };
    // An item only one side has: the other side removed it when the base
    // held it unchanged.
    auto appendUnpaired = [&](Item* item)
    {
        Item* original = baseOf(item);
        // Example: the base has a phone "123" and the first side no longer has it. If the second
        // side still has "123", it is dropped from the three targets. If the second side changed
        // it to "456", it is kept in all three, and no conflict is reported: at item level a
        // change outweighs a removal.
        if (original && rules.sameContent(item, original))
        {
            return;
        }
        kind.Append(t1, item);
        kind.Append(t2, item);
        kind.Append(t3, item);
    };

    bool conflict = false;
    for (const CSmartPtr<Item>& a : itemsA)
    {
        // The key alone decides here, not the content, so a pair may hold different values;
        // mergePair then compares them.
        const int index = FindCounterpart(itemsB, a.get(), pairedB, rules.pairs);
        if (index < 0)
        {
            appendUnpaired(a);
            continue;
        }
        pairedB[static_cast<std::size_t>(index)] = true;
        Item* b = itemsB[static_cast<std::size_t>(index)];
        conflict |= rules.mergePair(kind, a, b, baseOf(a), results, t1, t2, t3);
    }
    for (std::size_t i = 0; i < itemsB.size(); ++i)
    {
        if (!pairedB[i])
        {
            appendUnpaired(itemsB[i]);
        }
    }
    (results.merged->*kind.setWrapper)(t1);
    (results.firstWins->*kind.setWrapper)(t2);
    (results.secondWins->*kind.setWrapper)(t3);
    return conflict;
}

bool MergeStructuredName(ws::CPSRawContact* first, ws::CPSRawContact* second,
                         ws::CPSRawContact* base, Results& results)
{
    using N = ws::CStructuredName_Nillable;
    CSmartPtr<N> na = first->GetStructuredName();
    CSmartPtr<N> nb = second->GetStructuredName();
    CSmartPtr<N> no = base ? base->GetStructuredName() : nullptr;
    // Looks at whether the name objects exist, not at their fields. A name on one side only, with
    // no base name, is shared with the targets as it is; in the other cases with a name on at
    // least one side, new names are built field by field.
    if (!(na && nb) && !(no && (na || nb)))
    {
        CSmartPtr<N> taken = nb ? nb : na;
        if (taken)
        {
            results.merged->SetStructuredName(taken);
            results.firstWins->SetStructuredName(taken);
            results.secondWins->SetStructuredName(taken);
        }
        return false;
    }
    CSmartPtr<N> n1 = N::CreateInstance(u"structuredName_Nillable");
    CSmartPtr<N> n2 = N::CreateInstance(u"structuredName_Nillable");
    CSmartPtr<N> n3 = N::CreateInstance(u"structuredName_Nillable");
    bool conflict = false;
    for (const TextMember<N>& field : StructuredNameFields())
    {
        // A missing name object reads as nine empty fields. If the base had a name and the second
        // side has none, fields the first side left unchanged come out empty, and a field it
        // changed is a conflict.
        conflict |= MergeTextField<N>(na, nb, no, n1, n2, n3, field, field.name);
    }
    results.merged->SetStructuredName(n1);
    results.firstWins->SetStructuredName(n2);
    results.secondWins->SetStructuredName(n3);
    return conflict;
}

// Works on the value alone and builds new nickname objects. An empty outcome leaves the member
// unset on the targets, unlike the text fields of a name, which are set to an empty text.
bool MergeNickname(ws::CPSRawContact* first, ws::CPSRawContact* second, ws::CPSRawContact* base,
                   Results& results)
{
    using K = ws::CNickname_Nillable;
    const TextMember<K> name = CONTACT_TEXT(K, SName);
    CSmartPtr<K> ka = first->GetNickname();
    CSmartPtr<K> kb = second->GetNickname();
    CSmartPtr<K> ko = base ? base->GetNickname() : nullptr;
    auto holder = [](const std::u16string& value)
    {
        CSmartPtr<K> nickname = K::CreateInstance(u"nickname_Nillable");
        nickname->SetSName(value);
        // Written as a constant; the type held by either source is not carried over.
        nickname->SetIType(1);
        return nickname;
    };
    const Sides sides = SidesOf<K>(ka, kb, ko, name, &Identical);
    switch (Choose(sides))
    {
    case Pick::First:
    case Pick::Second:
    {
        const bool bFirst = Choose(sides) == Pick::First;
        const std::u16string value = ValueOf<K>(bFirst ? ka : kb, name);
        // Reached when neither side has a nickname or when a removal stands, for example base
        // "Al", first empty, second "Al".
        if (value.empty())
        {
            return false;
        }
        // With a value on both sides each target gets its own object; otherwise the three targets
        // share one.
        if (sides.bFirst && sides.bSecond)
        {
            results.merged->SetNickname(holder(value));
            results.firstWins->SetNickname(holder(value));
            results.secondWins->SetNickname(holder(value));
        }
        else
        {
            CSmartPtr<K> shared = holder(value);
            results.merged->SetNickname(shared);
            results.firstWins->SetNickname(shared);
            results.secondWins->SetNickname(shared);
        }
        return false;
    }
    case Pick::Conflict:
        break;
    }
    // The merged record gets no nickname here. A side that removed it leaves its own target
    // without one too, so only the changed nickname of the other side appears.
    if (sides.bFirst)
    {
        results.firstWins->SetNickname(holder(ValueOf<K>(ka, name)));
    }
    if (sides.bSecond)
    {
        results.secondWins->SetNickname(holder(ValueOf<K>(kb, name)));
    }
    LogConflict(u"Nickname");
    return true;
}

// Holds the photo outcome until the total number of conflicts is known, as ConflictCompare
// attaches it to the targets only then. A null holder means that the target gets no photo.
struct PhotoHolders
{
    CSmartPtr<ws::CPhoto_Nillable> merged;
    CSmartPtr<ws::CPhoto_Nillable> firstWins;
    CSmartPtr<ws::CPhoto_Nillable> secondWins;
};

// A photo member that is set but has no bytes does not count as a photo.
bool HasPhoto(ws::CPhoto_Nillable* photo)
{
    return photo && photo->IsValidBytePhoto() && photo->GetBytePhoto().GetLength() > 0;
}

// Needs two photos that exist. The lengths are compared first, which keeps memcmp within both
// buffers.
bool SamePhoto(ws::CPhoto_Nillable* a, ws::CPhoto_Nillable* b)
{
    const LtXmlLib9::CBinaryData da = a->GetBytePhoto();
    const LtXmlLib9::CBinaryData db = b->GetBytePhoto();
    return da.GetLength() == db.GetLength() &&
           std::memcmp(da.GetData(), db.GetData(), da.GetLength()) == 0;
}

// Builds a new photo object from the source's bytes, so a target does not share the photo object
// of an input contact.
CSmartPtr<ws::CPhoto_Nillable> PhotoCopy(ws::CPhoto_Nillable* source)
{
    CSmartPtr<ws::CPhoto_Nillable> photo = ws::CPhoto_Nillable::CreateInstance(u"photo_Nillable");
    const LtXmlLib9::CBinaryData data = source->GetBytePhoto();
    photo->SetBytePhoto(LtXmlLib9::CBinaryData(data.GetData(), data.GetLength()));
    return photo;
}

bool MergePhoto(ws::CPSRawContact* first, ws::CPSRawContact* second, ws::CPSRawContact* base,
                PhotoHolders& holders)
{
    CSmartPtr<ws::CPhoto_Nillable> pa = first->GetPhoto();
    CSmartPtr<ws::CPhoto_Nillable> pb = second->GetPhoto();
    CSmartPtr<ws::CPhoto_Nillable> po = base ? base->GetPhoto() : nullptr;
    const bool a = HasPhoto(pa);
    const bool b = HasPhoto(pb);
    const bool o = HasPhoto(po);
    const Sides sides{a,
                      b,
                      o,
                      a && b && SamePhoto(pa, pb),
                      a && o && SamePhoto(pa, po),
                      b && o && SamePhoto(pb, po)};
    // One copy serves the three holders.
    auto all = [&](CSmartPtr<ws::CPhoto_Nillable> photo)
    { holders.merged = holders.firstWins = holders.secondWins = photo; };
    switch (Choose(sides))
    {
    case Pick::First:
        if (a)
        {
            all(PhotoCopy(pa));
        }
        else if (!b && !o && pb && pb->IsValidBytePhoto())
        {
            all(PhotoCopy(pb)); // a photo member set without bytes
        }
        else if (!b && !o && pa && pa->IsValidBytePhoto())
        {
            all(PhotoCopy(pa));
        }
        return false;
    case Pick::Second:
        // Without a photo here, the second side removed it while the first kept the base's, so the
        // holders stay null and the removal stands.
        if (b)
        {
            all(PhotoCopy(pb));
        }
        return false;
    case Pick::Conflict:
        break;
    }
    // The merged holder stays null on a conflict, and so does the holder of a side that removed
    // its photo.
    if (a)
    {
        holders.firstWins = PhotoCopy(pa);
    }
    if (b)
    {
        holders.secondWins = PhotoCopy(pb);
    }
    LogConflict(u"Photo");
    return true;
}

// Marks the name of the second record, for example "Ann Lee" becomes "Ann Lee(duplicated)", with
// no space added. It must run after the name has been merged and changes secondWins only; a record
// without a name is left as it is.
void AppendSuffix(ws::CPSRawContact* secondWins, ws::CPSRawContact* first,
                  ws::CPSRawContact* second, ws::CPSRawContact* merged,
                  ws::CPSRawContact* firstWins)
{
    CSmartPtr<ws::CStructuredName_Nillable> name = secondWins->GetStructuredName();
    if (!name)
    {
        return;
    }
    ws::CStructuredName_Nillable* held = name.get();
    // Compares object identity, not content. The base is not among the records tested because a
    // target never takes the base's name object.
    auto sharedWith = [held](ws::CPSRawContact* record)
    { return record && record->GetStructuredName().get() == held; };
    if (sharedWith(first) || sharedWith(second) || sharedWith(merged) || sharedWith(firstWins))
    {
        // When one side alone had a name, the same object sits in the input contact and in the
        // other targets. Adding the suffix without a clone would change those too.
        name = name->Clone();
        secondWins->SetStructuredName(name);
    }
    if (name->IsValidSDisplayName())
    {
        name->SetSDisplayName(name->GetSDisplayName() + u"(duplicated)");
    }
    if (name->IsValidSFamilyName())
    {
        name->SetSFamilyName(name->GetSFamilyName() + u"(duplicated)");
    }
}

using ws::CPSEmailA, ws::CPSWebsiteA, ws::CPSPhoneA, ws::CPSEventA, ws::CPSStructuredPostalA,
    ws::CPSNoteA, ws::CPSOrganizationA, ws::CPSImA, ws::CPSRelationA;

// Emails pair by label, not by address: a changed address under the same label is a change to one
// email, not a removal and an addition. An email without a label pairs with nothing.
bool SameLabel(CPSEmailA* a, CPSEmailA* b)
{
    return a->IsValidSLabel() && b->IsValidSLabel() && a->GetSLabel() == b->GetSLabel();
}

// With no key to go by, notes pair by position: the first note of one side with the first note of
// the other.
template <class Item>
bool AnyItem(Item*, Item*)
{
    return true;
}

const Rules<EmailKind>& EmailRules()
{
    // Built on the first call and reused from then on; the other rule functions work the same way.
    static const auto rules = ValueRules<EmailKind>(
        u"PSEmail", &SameLabel, CONTACT_TEXT(CPSEmailA, SEmailAddr), &Identical);
    return rules;
}
const Rules<WebsiteKind>& WebsiteRules()
{
    static const auto rules = ValueRules<WebsiteKind>(u"PSWebsite", &SameIType<CPSWebsiteA>,
                                                      CONTACT_TEXT(CPSWebsiteA, SUrl), &Identical);
    return rules;
}
const Rules<PhoneKind>& PhoneRules()
{
    static const auto rules = ValueRules<PhoneKind>(u"PSPhone", &SameIType<CPSPhoneA>,
                                                    CONTACT_TEXT(CPSPhoneA, SNumber), &Identical);
    return rules;
}
const Rules<EventKind>& EventRules()
{
    // Start dates are compared by day, so two times on the same day agree and the first side's
    // event is taken.
    static const auto rules = ValueRules<EventKind>(u"PSEvent", &SameIType<CPSEventA>,
                                                    CONTACT_TEXT(CPSEventA, SStartDate), &SameDay);
    return rules;
}
const Rules<NoteKind>& NoteRules()
{
    static const auto rules = ValueRules<NoteKind>(u"PSNote", &AnyItem<CPSNoteA>,
                                                   CONTACT_TEXT(CPSNoteA, SNote), &Identical);
    return rules;
}
const Rules<ImKind>& ImRules()
{
    static const auto rules =
        ValueRules<ImKind>(u"PSIm", &SameIType<CPSImA>, CONTACT_TEXT(CPSImA, SData), &Identical);
    return rules;
}
const Rules<RelationKind>& RelationRules()
{
    static const auto rules = ValueRules<RelationKind>(
        u"PSRelation", &SameIType<CPSRelationA>, CONTACT_TEXT(CPSRelationA, SName), &Identical);
    return rules;
}
const Rules<PostalKind>& PostalRules()
{
    using P = CPSStructuredPostalA;
    // Declared before the rules, whose construction reads it. FieldRules keeps its own copy.
    static const TextMember<P> formatted = CONTACT_TEXT(P, SFormattedAddress);
    // City and country have to stay the first two entries, because the formatted address is merged
    // right after the second.
    static const auto rules = FieldRules<PostalKind>(
        u"PSStructuredPostal",
        {CONTACT_TEXT(P, SCity), CONTACT_TEXT(P, SCountry), CONTACT_TEXT(P, SNeighborhood),
         CONTACT_TEXT(P, SPoBox), CONTACT_TEXT(P, SPostCode), CONTACT_TEXT(P, SRegion),
         CONTACT_TEXT(P, SStreet)},
        &formatted);
    return rules;
}
const Rules<OrganizationKind>& OrganizationRules()
{
    using O = CPSOrganizationA;
    // No formatted text here, so a difference in any of the seven fields can raise a conflict.
    static const auto rules = FieldRules<OrganizationKind>(
        u"PSOrganization",
        {CONTACT_TEXT(O, SCompany), CONTACT_TEXT(O, SDepartment), CONTACT_TEXT(O, SJobDescription),
         CONTACT_TEXT(O, SOfficeLocation), CONTACT_TEXT(O, SPhoneticName), CONTACT_TEXT(O, SSymbol),
         CONTACT_TEXT(O, STitle)},
        nullptr);
    return rules;
}
} // namespace

// Takes two times as decimal texts in milliseconds since the epoch and compares year, month and
// day. Two null pointers are the same day, but a null or empty text on either side is otherwise no
// match, even if both are empty.
bool IsSameDay(const char16_t* first, const char16_t* second)
{
    if (!first && !second)
    {
        return true;
    }
    if (!first || !second || !*first || !*second)
    {
        return false;
    }
    SYSTEMTIME a{};
    SYSTEMTIME b{};
    const bool okA =
        platform::base::VariantTimeToSystemTime(EpochMillisecondsToDate(ParseInt64(first)), &a);
    const bool okB =
        platform::base::VariantTimeToSystemTime(EpochMillisecondsToDate(ParseInt64(second)), &b);
    auto parts = [](bool ok, const SYSTEMTIME& t) {
        // A time that cannot be converted becomes -1, -1, -1, which no real date gives. Two such
        // times therefore compare equal, and one of them never equals a valid day.
        return ok ? std::array<int, 3>{t.wYear, t.wMonth, t.wDay} : std::array<int, 3>{-1, -1, -1};
    };
    return parts(okA, a) == parts(okB, b);
}

// Returns true only when there is a conflict, and then sets all three outputs. Without one it
// returns false with the result in mergedOut and the other two null. A null input also returns
// false but leaves the outputs untouched, so a caller cannot tell these cases by the return value.
// The base may be null, for example for contacts with no earlier state, and values that differ
// then conflict.
bool ConflictCompare(CSmartPtr<ws::CPSRawContact>& firstWinsOut,
                     CSmartPtr<ws::CPSRawContact>& secondWinsOut,
                     CSmartPtr<ws::CPSRawContact> first, CSmartPtr<ws::CPSRawContact> second,
                     CSmartPtr<ws::CPSRawContact>& mergedOut, CSmartPtr<ws::CPSRawContact> base)
{
    if (!first || !second)
    {
        return false;
    }
    Results results;
    results.merged = ws::CPSRawContact::CreateInstance(u"PSRawContact");
    results.firstWins = ws::CPSRawContact::CreateInstance(u"PSRawContact");
    results.secondWins = ws::CPSRawContact::CreateInstance(u"PSRawContact");
    Ledgerline::ILogger* logger = GetSyncMgtLogger();
    if (logger)
    {
        logger->Debug(u"ConflictCompare...");
    }

    // Counts members, not single values: two disputed phones add one. The steps are summed and not
    // joined with a short-circuit, so each one runs and the targets are complete whatever was
    // found before.
    int conflicts = 0;
    conflicts += MergeStructuredName(first, second, base, results);
    conflicts += MergeCollection(kEmails, EmailRules(), first, second, base, results);
    conflicts += MergeCollection(kWebsites, WebsiteRules(), first, second, base, results);
    conflicts += MergeCollection(kPhones, PhoneRules(), first, second, base, results);
    conflicts += MergeCollection(kEvents, EventRules(), first, second, base, results);
    conflicts += MergeNickname(first, second, base, results);
    PhotoHolders photos;
    conflicts += MergePhoto(first, second, base, photos);
    conflicts += MergeCollection(kNotes, NoteRules(), first, second, base, results);
    conflicts += MergeCollection(kIms, ImRules(), first, second, base, results);
    conflicts += MergeCollection(kRelations, RelationRules(), first, second, base, results);
    conflicts += MergeCollection(kPostals, PostalRules(), first, second, base, results);
    conflicts += MergeCollection(kOrganizations, OrganizationRules(), first, second, base, results);

    // Without a conflict the three targets agree, so only the merged one needs its photo; the
    // other two are discarded.
    if (conflicts == 0)
    {
        if (photos.merged)
        {
            results.merged->SetPhoto(photos.merged);
        }
        mergedOut = results.merged;
        firstWinsOut = nullptr;
        secondWinsOut = nullptr;
        return false;
    }
    // Still filled when the conflict lies elsewhere, for example in a phone number, and the photos
    // agree.
    if (photos.merged)
    {
        results.merged->SetPhoto(photos.merged);
    }
    if (photos.firstWins)
    {
        results.firstWins->SetPhoto(photos.firstWins);
    }
    if (photos.secondWins)
    {
        results.secondWins->SetPhoto(photos.secondWins);
    }
    // Comes last, when the names of all targets are in place, as the sharing test compares against
    // them. It runs for any conflict, not just one in the name.
    AppendSuffix(results.secondWins, first, second, results.merged, results.firstWins);
    if (logger)
    {
        logger->Debug(u"ConflictCompare: %d conflicting members", conflicts);
    }
    mergedOut = results.merged;
    firstWinsOut = results.firstWins;
    secondWinsOut = results.secondWins;
    return true;
}
