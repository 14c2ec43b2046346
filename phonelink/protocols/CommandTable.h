#pragma once

// Test-command tables: a table turns a command name into its opcode, the
// support data it takes and its time-out. C_TC_DB keeps one table per
// test-command protocol id for the whole process; the first user of a slot
// fills it and every later user of that id shares it, whatever table it
// asked for, until the last one goes. A loaded table is never changed, so
// encoders read it without a lock. C_TC_UTIL is one interface's user of a
// slot: it loads the table, encodes named commands and decodes replies with
// the interface's packet protocol.

#include "phonelink/protocols/Protocol.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// One table row.
struct C_UHCCmdInfo
{
    std::string strName;
    int nOpcode = 0;
    int nVariableSupportData = 0;
    int nSupportDataLength = 0;
    int nReplyLength = 0;
    int nTimeoutSeconds = 0;
    std::string strField7;
    std::string strMailbox;
    std::string strField9;
    std::string strField10;
};

// A table: its rows in table order, found by name (the first row of a name wins).
class CCommandTable
{
public:
    // Parses one line of table text into a row and adds it.
    void ParseRow(const std::string& line);
    // Parses text cut at line feeds (a carriage return before one is dropped).
    void ParseText(std::string_view text);

    const C_UHCCmdInfo* Find(const std::string& name) const;
    const C_UHCCmdInfo* FindByOpcode(int opcode) const;
    std::size_t Size() const { return m_rows.size(); }
    const std::vector<C_UHCCmdInfo>& Rows() const { return m_rows; }

private:
    std::vector<C_UHCCmdInfo> m_rows;
    std::unordered_map<std::string, std::size_t> m_byName;
};

class C_TC_DB
{
public:
    static constexpr int kSlots = 10;

    static C_TC_DB* GetInstance();
    static void DestroyInstance();

    void LockSlot(int slot);
    void UnlockSlot(int slot);
    // Count a user in (the caller holds the slot lock) and hand out the slot's table.
    std::shared_ptr<CCommandTable> AcquireTable(int slot);
    bool ReleaseTableUser(int slot);
    int GetUserCount(int slot);
    // Fill an empty slot (the caller holds the slot lock).
    void SetTable(int slot, std::shared_ptr<CCommandTable> table);

private:
    struct Slot
    {
        std::recursive_mutex lock;
        int nUsers = 0;
        std::shared_ptr<CCommandTable> table = std::make_shared<CCommandTable>();
    };
    std::array<Slot, kSlots> m_slots;
};

class C_TC_UTIL
{
public:
    C_TC_UTIL() = default;
    virtual ~C_TC_UTIL();
    C_TC_UTIL(const C_TC_UTIL&) = delete;
    C_TC_UTIL& operator=(const C_TC_UTIL&) = delete;

    virtual CError LoadTable(const std::string& tableName, int slot, int packetProtocolId,
                             int technology, bool external);
    virtual CError EncodeCommand(const std::string& commandName, const BYTE* supportData,
                                 int supportDataLength, BYTE* packet, int capacity,
                                 int* packetLength);
    virtual CError DecodeReply(const std::vector<BYTE>& received, CStringArray& strings);

    // The time-out in seconds of the command last encoded (0 before any).
    int GetLastTimeout() const { return m_nLastTimeout; }
    C_Protocol* GetProtocol() const { return m_pProtocol.get(); }
    const CCommandTable* GetTable() const { return m_pTable.get(); }

private:
    void ReleaseTable();

    std::unique_ptr<C_Protocol> m_pProtocol;
    std::shared_ptr<CCommandTable> m_pTable;
    int m_nPacketProtocolId = 0;
    int m_nTechnology = 0;
    int m_nSlot = 255;
    int m_nLastTimeout = 0;
};

// The prefix of names that the by-opcode exports build ("%s%d").
inline constexpr const char* kOpcodePrefix = "KZRSDK-OpCoded-Test-Command-String-";
