#pragma once

// The object an address book hands its contact items, groups and property
// bags through their Internal methods (in place of a MAPI message, mail
// user or distribution list): one card as the back end gave it, with what
// the book needs to write it back.

#include "platform/com/object.h"
#include "server/addressbook/VCard.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class CVCardFolder;

struct ICardEntry : IUnknown
{
    static constexpr IID iid = MakeGuid(0x5C0A3F61, 0x94D2, 0x4E7B, 0x9B1E, 0x3D2C81F0A4E6);

    virtual CVCard& Card() = 0;
    // The card's entry id text.
    virtual const std::u16string& EntryId() = 0;
    // For a card of the vCard folder: the folder and the card's file.
    virtual std::shared_ptr<CVCardFolder> Folder() = 0;
    virtual const std::filesystem::path& File() = 0;
    // A card that is there but could not be read: only its entry id is known.
    virtual bool Unreadable() = 0;
};

class CCardEntry : public platform::com::ObjectRoot, public ICardEntry
{
public:
    using ComInterfaces = platform::com::InterfaceMap<ICardEntry>;

    CVCard& Card() override { return m_card; }
    const std::u16string& EntryId() override { return m_entryId; }
    std::shared_ptr<CVCardFolder> Folder() override { return m_folder; }
    const std::filesystem::path& File() override { return m_file; }
    bool Unreadable() override { return m_bUnreadable; }

    // A new entry (one reference) over the card.
    static ICardEntry* Make(CVCard card, std::u16string entryId,
                            std::shared_ptr<CVCardFolder> folder = nullptr,
                            std::filesystem::path file = {});
    // An entry for a card that is there but could not be read.
    static ICardEntry* MakeUnreadable(std::u16string entryId);

private:
    CVCard m_card;
    std::u16string m_entryId;
    std::shared_ptr<CVCardFolder> m_folder;
    std::filesystem::path m_file;
    bool m_bUnreadable = false;
};
