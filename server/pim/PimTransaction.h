#pragma once

// One transaction on the store's database object: "BEGIN IMMEDIATE;" when
// it begins, "COMMIT;" when committed and "ROLLBACK;" when it ends without
// a commit, each a statement of its own. It guarantees that the statements
// between them take effect together or not at all, and, on the store's own
// database object, that no statement of another access object sharing that
// object lands among them: it holds the object's lock throughout, so those
// callers wait. It takes the file's write lock at its start, so a second
// connection waits for it (up to Storekeep's busy time-out) instead of
// failing halfway. Transactions do not nest. It costs one commit however
// many statements it holds.

#include "server/pim/PlanwellLib.h"

// The store's own database object offers its lock to the store's
// transactions; a client's object need not.
struct IPimStorekeepLock : IUnknown
{
    static constexpr IID iid = MakeGuid(0xC7C03F41, 0xFCC2, 0x4279, 0x98B6, 0xC8A87DADA662);

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CPimTransaction
{
public:
    explicit CPimTransaction(IPimStorekeep* pPimStorekeep);
    ~CPimTransaction();
    CPimTransaction(const CPimTransaction&) = delete;
    CPimTransaction& operator=(const CPimTransaction&) = delete;

    // The database object's failure (reported through plErrorID) when the
    // transaction cannot begin.
    [[nodiscard]] HRESULT Begin(LONG* plErrorID);
    // A failed commit rolls back.
    [[nodiscard]] HRESULT Commit(LONG* plErrorID);

private:
    [[nodiscard]] HRESULT Run(LONG* plErrorID, const char16_t* statement);

    IPimStorekeep* m_pPimStorekeep;
    IPimStorekeepLock* m_pLock = nullptr;
    bool m_bOpen = false;
};

// Runs `work` (returning an HRESULT) in one transaction, committed when it
// succeeds.
template <class Work>
[[nodiscard]] HRESULT RunInTransaction(IPimStorekeep* pPimStorekeep, LONG* plErrorID, Work&& work)
{
    CPimTransaction transaction(pPimStorekeep);
    HRESULT hr = transaction.Begin(plErrorID);
    if (SUCCEEDED(hr))
    {
        hr = work();
    }
    return SUCCEEDED(hr) ? transaction.Commit(plErrorID) : hr;
}
