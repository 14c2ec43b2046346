#pragma once

// The client of the phone maker's local web service, LDV ("webservice/LDV"
// below the program folder): each check starts the program, handing it
// the socket of this check in CORVANA_LDV_SOCKET (a Unix-domain socket in
// the user's runtime folder, where the design has the machine-wide port
// 127.0.0.1:12709: another user's check could hold that port, or answer
// on it), connects to it, sends the command "NewSoftwareCheck", waits for
// "ok", sends the request (a 16-bit little-endian length and the fifteen
// device texts joined with ";"), reads the answer (five fields joined
// with ";") and sends "Exit". The bytes on the link are the design's.
//
// Guarantees: nothing is sent to a service of another user (the owner of
// its end of the connection, platform/net/peer_owner); every read waits at
// most kReplyTimeoutMs and an answer is read until its fifth field has
// arrived, so a slow or split answer is read whole and a silent service
// fails instead of hanging; the started program is ended (asked with
// "Exit", killed when it lingers) and reaped after every check, whatever
// its outcome, and its socket's file goes with it. Checks of one user, or
// of several, never meet: each has a socket of its own. Limit: a text that
// holds ";" shifts the fields on LDV's side.

#include "lib/helperbase/RegListFile.h"

#include <array>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

struct NewSoftwareCheckRequest
{
    std::array<std::string, 15> texts;

    // The request texts from a device record, in the order LDV expects.
    static NewSoftwareCheckRequest FromRecord(const RegRecord& record);
};

struct NewSoftwareCheckReply
{
    std::string modelName;
    std::string updateAvailable;
    std::string message;
    bool modelNameValid = false;
    int resultCode = 0;
};

class CQTNLDVComm
{
public:
    static constexpr int kReplyTimeoutMs = 10000;
    static constexpr int kConnectTries = 10;
    static constexpr int kConnectPauseMs = 200;
    static constexpr int kSettleMs = 100;

    explicit CQTNLDVComm(std::filesystem::path folder);
    virtual ~CQTNLDVComm();
    CQTNLDVComm(const CQTNLDVComm&) = delete;
    CQTNLDVComm& operator=(const CQTNLDVComm&) = delete;

    // True when the whole exchange succeeded; else reply.resultCode is 1 and
    // reply.message says what failed.
    [[nodiscard]] bool RunCommand(const NewSoftwareCheckRequest& request,
                                  NewSoftwareCheckReply& reply);

    // The packet of the request: two length bytes and the text.
    std::vector<unsigned char> LocalServiceRequest(const NewSoftwareCheckRequest& request);
    [[nodiscard]] static bool LocalServiceReply(const std::string& answer,
                                                NewSoftwareCheckReply& reply);
    // The socket of this object's checks; empty without a runtime folder.
    const std::filesystem::path& ServicePath() const { return m_servicePath; }

    const std::string& RequestText() const { return m_requestText; }

private:
    bool ConnectLocalService();
    bool SendBytes(const void* data, std::size_t size);
    // Reads until `complete` holds and nothing more came for settleMs, the
    // limit is reached, the peer closes or the time-out passes; false when
    // nothing complete arrived.
    template <class Complete>
    bool ReceiveUntil(std::string& text, std::size_t limit, int settleMs, Complete complete);
    void CloseConnection();
    void EndService();
    bool Fail(NewSoftwareCheckReply& reply, const char* pszText);

    int m_socket = -1;
    std::filesystem::path m_folder;
    std::filesystem::path m_servicePath;
    std::string m_requestText;
    std::string m_command = "NewSoftwareCheck";
    pid_t m_service = -1;
};
