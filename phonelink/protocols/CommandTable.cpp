/*
 * Turns "|"-separated text into command rows, keeps the tables in numbered slots shared by the
 * whole process, and uses them to encode commands and decode replies. LoadTable counts its object
 * into a slot and, as the first user there, fills the table from a file or a built-in resource;
 * EncodeCommand then looks up a row and hands its opcode to the packet protocol. The slot lock is
 * held through the load, so a second loader waits until the table is in place. LoadTable has to
 * come before EncodeCommand and DecodeReply, which otherwise report an error.
 */
#include "phonelink/protocols/CommandTable.h"

#include "phonelink/protocols/BuiltInResources.h"
#include "phonelink/protocols/CoreLink.h"
#include "phonelink/protocols/ETMProtocol.h"

#include <cctype>
#include <fstream>

namespace
{
// Never destroyed: a bus interface still alive at exit releases its table
// into a store that must outlive every static of the library.
CCountedLock& StoreLock()
{
    static auto* lock = new CCountedLock;
    return *lock;
}

std::unique_ptr<C_TC_DB>& Store()
{
    // Only the holder is permanent; DestroyInstance can empty it and GetInstance fills it again.
    static auto* store = new std::unique_ptr<C_TC_DB>;
    return *store;
}

// The leading number of a field ("XX" reads 0, "36.00" reads 36).
int LeadingNumber(const std::string& text, int base)
{
    // "1F" gives 31 in base 16 but 1 in base 10. A "0x" prefix gives 0, because reading stops at
    // the x.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size(); ++i)
    {
        int digit = -1;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (c >= '0' && c <= '9')
        {
            digit = c - '0';
        }
        else if (base == 16 && c >= 'A' && c <= 'F')
        {
            digit = c - 'A' + 10;
        }
        if (digit < 0)
        {
            break;
        }
        value = value * base + digit;
        // Clamped after each digit, so a long run of digits overflows neither the long long nor
        // the int returned: "4294967295" reads as 2147483647.
        if (value > 0x7FFFFFFF)
        {
            value = 0x7FFFFFFF;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

// Takes the text up to the next "|" and consumes it; without a "|" the
// field is empty and the rest of the line stays unread.
std::string NextField(std::string_view& rest)
{
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos)
    {
        rest = std::string_view();
        return std::string();
    }
    std::string field;
    for (char c : rest.substr(0, bar))
    {
        if (c != '"')
        {
            field += c;
        }
    }
    rest.remove_prefix(bar + 1);
    return field;
}

// Slots 0 to 9 pass; 255, the mark of a user without a slot, does not.
bool ValidSlot(int slot)
{
    return slot >= 0 && slot < C_TC_DB::kSlots;
}
} // namespace

// The order of the calls is the column order, since each NextField eats one field of the same
// view. Short lines are accepted, with missing texts empty and missing numbers 0: A|1F|0|4|0|8|
// gives opcode 31, exactly 4 bytes of support data and a time-out of 8 seconds.
void CCommandTable::ParseRow(const std::string& line)
{
    std::string_view rest(line);
    C_UHCCmdInfo row;
    row.strName = NextField(rest);
    row.nOpcode = LeadingNumber(NextField(rest), 16);
    row.nVariableSupportData = LeadingNumber(NextField(rest), 10);
    row.nSupportDataLength = LeadingNumber(NextField(rest), 10);
    row.nReplyLength = LeadingNumber(NextField(rest), 10);
    row.nTimeoutSeconds = LeadingNumber(NextField(rest), 10);
    row.strField7 = NextField(rest);
    row.strMailbox = NextField(rest);
    row.strField9 = NextField(rest);
    row.strField10 = NextField(rest);
    if (m_byName.count(row.strName))
    {
        return;
    }
    // The size is the index the row is about to get, so this comes before the push, and the name
    // is copied before the row is moved away. An index stays right when the vector grows; a
    // pointer would not.
    m_byName.emplace(row.strName, m_rows.size());
    m_rows.push_back(std::move(row));
}

void CCommandTable::ParseText(std::string_view text)
{
    // A line feed at the very end adds no blank row, because nothing is left after it.
    while (!text.empty())
    {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        ParseRow(std::string(line));
        if (end == std::string_view::npos)
        {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

const C_UHCCmdInfo* CCommandTable::Find(const std::string& name) const
{
    auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : &m_rows[found->second];
}

// Searches in table order, so of two names with one opcode the earlier row supplies the time-out
// and mailbox.
const C_UHCCmdInfo* CCommandTable::FindByOpcode(int opcode) const
{
    for (const C_UHCCmdInfo& row : m_rows)
    {
        if (row.nOpcode == opcode)
        {
            return &row;
        }
    }
    return nullptr;
}

C_TC_DB* C_TC_DB::GetInstance()
{
    CCountedLockHolder hold(&StoreLock());
    std::unique_ptr<C_TC_DB>& store = Store();
    if (!store)
    {
        store = std::make_unique<C_TC_DB>();
    }
    return store.get();
}

// Pointers from GetInstance end here, while tables already handed out live on through their
// shared_ptr. The next GetInstance starts with empty slots.
void C_TC_DB::DestroyInstance()
{
    CCountedLockHolder hold(&StoreLock());
    Store().reset();
}

// The mutex is recursive, so a caller holding the slot can use the methods below, which lock it
// again. Each call needs an UnlockSlot on the same thread.
void C_TC_DB::LockSlot(int slot)
{
    if (ValidSlot(slot))
    {
        m_slots[slot].lock.lock();
    }
}

void C_TC_DB::UnlockSlot(int slot)
{
    if (ValidSlot(slot))
    {
        m_slots[slot].lock.unlock();
    }
}

std::shared_ptr<CCommandTable> C_TC_DB::AcquireTable(int slot)
{
    if (!ValidSlot(slot))
    {
        return nullptr;
    }
    std::lock_guard hold(m_slots[slot].lock);
    ++m_slots[slot].nUsers;
    return m_slots[slot].table;
}

bool C_TC_DB::ReleaseTableUser(int slot)
{
    if (!ValidSlot(slot))
    {
        return false;
    }
    Slot& s = m_slots[slot];
    std::lock_guard hold(s.lock);
    if (s.nUsers <= 0)
    {
        return false;
    }
    if (--s.nUsers == 0)
    {
        // The last user leaves a new empty table instead of clearing the old one, which may still
        // be read through another shared_ptr. The count of 0 makes the next LoadTable fill the
        // slot again.
        s.table = std::make_shared<CCommandTable>();
    }
    return true;
}

int C_TC_DB::GetUserCount(int slot)
{
    if (!ValidSlot(slot))
    {
        return 0;
    }
    std::lock_guard hold(m_slots[slot].lock);
    return m_slots[slot].nUsers;
}

void C_TC_DB::SetTable(int slot, std::shared_ptr<CCommandTable> table)
{
    if (ValidSlot(slot))
    {
        std::lock_guard hold(m_slots[slot].lock);
        m_slots[slot].table = std::move(table);
    }
}

C_TC_UTIL::~C_TC_UTIL()
{
    ReleaseTable();
}

CError C_TC_UTIL::LoadTable(const std::string& tableName, int slot, int packetProtocolId,
                            int technology, bool external)
{
    CError result;
    // Gives back the slot of an earlier load; otherwise that slot would keep a user that nobody
    // counts out.
    ReleaseTable();
    m_nPacketProtocolId = packetProtocolId;
    m_nTechnology = technology;
    if (!ValidSlot(slot))
    {
        result.SetError(7001, "SELECTED PROTOCOL NOT FOUND OR DOESN'T EXIST.");
        return result;
    }
    m_nSlot = slot;
    C_TC_DB* store = C_TC_DB::GetInstance();
    store->LockSlot(slot);
    // Must be asked before AcquireTable, which raises the count. Both run under the slot lock, so
    // two loaders cannot both find 0.
    bool first = store->GetUserCount(slot) == 0;
    m_pTable = store->AcquireTable(slot);
    if (first)
    {
        // A table being filled is private to this loader until it is complete.
        auto table = std::make_shared<CCommandTable>();
        try
        {
            if (external)
            {
                std::string file = MakeAbsolutePath(GetFullPath(tableName + ".tdb"));
                std::ifstream in(file, std::ios::binary);
                if (!in)
                {
                    result.SetError(7005, "Not able to Load " + file);
                }
                std::string line;
                while (in && std::getline(in, line))
                {
                    if (!line.empty() && line.back() == '\r')
                    {
                        line.pop_back();
                    }
                    table->ParseRow(line);
                }
            }
            else if (!tableName.empty())
            {
                auto text = FindBuiltInResource("ID_TEST_DB_TABLES", tableName);
                if (!text)
                {
                    result.SetError(7006, "Unable to load Resource Data ");
                }
                else
                {
                    table->ParseText(*text);
                }
            }
        }
        catch (const std::exception& e)
        {
            result.FromException(e);
        }
        // Publishes the table while the slot is still locked. m_pTable must follow, as
        // AcquireTable returned the table that this one replaces.
        store->SetTable(slot, table);
        m_pTable = table;
    }
    CError choice;
    m_pProtocol = CreatePacketProtocol(packetProtocolId, technology, choice);
    store->UnlockSlot(slot);
    if (!choice.IsSuccess())
    {
        result = choice;
    }
    return result;
}

CError C_TC_UTIL::EncodeCommand(const std::string& commandName, const BYTE* supportData,
                                int supportDataLength, BYTE* packet, int capacity,
                                int* packetLength)
{
    CError result;
    // Cleared first, so a command that is not found leaves 0 and not the time-out of the command
    // before it.
    m_nLastTimeout = 0;
    try
    {
        // Declared out here because row may point at it until Encode has run.
        C_UHCCmdInfo transient;
        const C_UHCCmdInfo* row = nullptr;
        std::size_t prefix = commandName.find(kOpcodePrefix);
        if (prefix != std::string::npos)
        {
            std::string number =
                commandName.substr(prefix + std::char_traits<char>::length(kOpcodePrefix));
            // The number after the prefix is decimal although the table text holds opcodes in
            // hexadecimal: a name ending in 31 finds the row whose field reads 1F.
            int opcode = LeadingNumber(number, 10);
            row = m_pTable ? m_pTable->FindByOpcode(opcode) : nullptr;
            if (!row)
            {
                transient.strName = commandName;
                transient.nOpcode = opcode;
                // An opcode without a row is still encoded. The 1 skips the length check below,
                // since no required length is known for it.
                transient.nVariableSupportData = 1;
                transient.nTimeoutSeconds = 8;
                row = &transient;
            }
        }
        else
        {
            row = m_pTable ? m_pTable->Find(commandName) : nullptr;
            if (!row)
            {
                result.SetError(7002, "TEST COMMAND NOT FOUND IN THE SELECTED TABLE.");
                return result;
            }
        }
        m_nLastTimeout = row->nTimeoutSeconds;
        if (row->nVariableSupportData == 0)
        {
            // Compared as unsigned, so a negative length becomes a huge number: -1 counts as
            // 4294967295 and is refused as too much for a row that wants 4.
            auto given = static_cast<unsigned>(supportDataLength);
            auto wanted = static_cast<unsigned>(row->nSupportDataLength);
            if (given > wanted)
            {
                result.SetError(
                    7003, "SUPPORT DATA EXCEEDS THE AMOUNT OF DATA REQUIRED BY THE TEST COMMAND");
                return result;
            }
            if (given < wanted)
            {
                result.SetError(7004, "TEST COMMAND REQUIRES MORE SUPPORT DATA");
                return result;
            }
        }
        if (!m_pProtocol)
        {
            result.SetError(7001, "SELECTED PROTOCOL NOT FOUND OR DOESN'T EXIST.");
            return result;
        }
        // For a protocol other than ETM the cast gives null and the mailbox of the row has no
        // effect.
        if (auto* etm = dynamic_cast<C_ETM_Protocol*>(m_pProtocol.get()))
        {
            etm->SelectMailbox(row->strMailbox);
        }
        return m_pProtocol->Encode(m_nTechnology, 1, static_cast<WORD>(row->nOpcode), supportData,
                                   supportDataLength, packet, capacity, packetLength);
    }
    catch (const std::exception& e)
    {
        result.FromException(e);
    }
    return result;
}

CError C_TC_UTIL::DecodeReply(const std::vector<BYTE>& received, CStringArray& strings)
{
    CError result;
    if (!m_pProtocol)
    {
        result.SetError(7001, "SELECTED PROTOCOL NOT FOUND OR DOESN'T EXIST.");
        return result;
    }
    try
    {
        return m_pProtocol->Decode(received, strings);
    }
    catch (const std::exception& e)
    {
        result.FromException(e);
    }
    return result;
}

void C_TC_UTIL::ReleaseTable()
{
    // 255 means that no slot was counted, as after a LoadTable with an invalid slot number.
    if (m_nSlot == 255)
    {
        m_pProtocol.reset();
        return;
    }
    C_TC_DB* store = C_TC_DB::GetInstance();
    store->LockSlot(m_nSlot);
    store->ReleaseTableUser(m_nSlot);
    m_pProtocol.reset();
    m_pTable.reset();
    store->UnlockSlot(m_nSlot);
    // Keeps the destructor or a second call from counting the same user out twice.
    m_nSlot = 255;
}
