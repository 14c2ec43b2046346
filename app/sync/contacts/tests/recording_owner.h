#pragma once

// A contacts sync's owner that records what it is told, for the tests.

#include "app/sync/contacts/PimSyncOwner.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace contacts_sync_testing
{
// What the engine would be told.
class RecordingOwner : public IPimSyncOwner
{
public:
    void SetPrepared() override { ++prepared; }
    void SetTotalCount(std::int32_t count) override { total = count; }
    void SetTimeValue(double seconds) override { estimate = seconds; }
    void SetCurrentItem(std::int32_t operation, std::int32_t) override
    {
        operations.push_back(operation);
    }
    void SetDoneCount(std::int32_t count) override
    {
        done = count;
        if (onDone)
            onDone(count);
    }
    void SetProgress(double percent) override { progress = percent; }
    bool AskToSyncIntoEmptyBook() override
    {
        ++questions;
        return answer;
    }
    bool AskToSyncFromEmptyPhone(std::int32_t synced) override
    {
        ++phoneQuestions;
        phoneSynced = synced;
        return answer;
    }
    SyncOwnerCallback OwnerCallback() override { return {}; }
    void AddContactEntry(std::int32_t kind, const std::u16string& name) override
    {
        history.emplace_back(kind, name);
    }
    void AddContactRecord(std::int32_t result) override { records.push_back(result); }
    void TellAboutBook(std::int32_t what, const std::u16string& chosen,
                       const std::u16string& synced) override
    {
        told.push_back({what, chosen, synced});
    }

    int prepared = 0;
    std::int32_t total = -1;
    double estimate = -1;
    std::vector<std::int32_t> operations;
    std::int32_t done = 0;
    double progress = 0;
    int questions = 0;            // the emptied book's
    int phoneQuestions = 0;       // the emptied phone's
    std::int32_t phoneSynced = 0; // the contacts it told as synced with the phone
    bool answer = true;
    std::vector<std::pair<std::int32_t, std::u16string>> history;
    std::vector<std::int32_t> records;
    // What the person was told of the chosen book (the notices through the
    // sync manager, by the names a user knows the books by).
    struct Told
    {
        std::int32_t what;
        std::u16string chosen;
        std::u16string synced;
    };
    std::vector<Told> told;
    // Called after each handled action (to cancel midway).
    std::function<void(std::int32_t)> onDone;
};
} // namespace contacts_sync_testing
