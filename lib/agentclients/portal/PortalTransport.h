#pragma once

// Every portal request runs through PixpostExchange: the generator fills
// the header map and body, the exchange performs the request on port 8080
// of the phone's address (CORVANA_PORTAL_PORT overrides the port, for
// tests), maps the HTTP error statuses to codes and lets the generator
// parse anything else. On top of it the two contact downloads: all blocks
// into one list, or block by block through a callback with a caller's task
// id and cancellation. Guarantees: a failed connected-state check is a
// failure; the phone's totals are bounded, and a block index it repeats or
// that lies outside its own total ends the download with 9 instead of
// looping. Nothing is retried.

#include "lib/agentclients/portal/PortalSession.h"

namespace Pixpost
{
constexpr std::int32_t kMaxTotalBlocks = 100000;
constexpr std::int32_t kMaxTotalContacts = 1000000;

// The time-out rule: the session's default when above 0, the operation's
// own when above 0, else -1 (none).
std::int32_t EffectiveTimeout(const PixpostSession& session, std::int32_t own);
INTERNET_PORT PortalPort();

int PixpostExchange(PixpostSession& session, IHttpPacketGenerator* generator,
                    const std::int32_t* timeoutSeconds, const void* param,
                    PixpostReplyRecord** reply);

void CreateBlockTasks(PixpostSession& session, std::int32_t count);
void CompleteBlockTask(PixpostSession& session, std::int32_t block);
void SpecifyNextBlockTask(PixpostSession& session, std::int32_t block);
std::int32_t GetNextBlockTask(PixpostSession& session);

int AddDownloadTask(PixpostSession& session, std::int32_t taskId);
int CancelDownloadTask(PixpostSession& session, std::int32_t taskId);
bool IsDownloadCancelled(PixpostSession& session, std::int32_t taskId);
void RemoveDownloadTask(PixpostSession& session, std::int32_t taskId);

int DownloadAllContacts(PixpostSession& session, PixpostContactList* list,
                        std::int32_t timeoutSeconds, const std::u16string& groupId);
int DownloadContactBlocks(PixpostSession& session, PixpostContactsCallback callback,
                          std::int32_t taskId, std::int32_t timeoutSeconds,
                          const std::u16string& groupId);
} // namespace Pixpost
