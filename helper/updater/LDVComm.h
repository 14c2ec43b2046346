#pragma once

// The client of the phone maker's local web service, LDV ("webservice/LDV"
// below the program folder): each check starts the program, connects to it
// on 127.0.0.1 port 12709 (CORVANA_LDV_PORT where tests put their own),
// sends the command "NewSoftwareCheck", waits for "ok", sends the request
// (a 16-bit little-endian length and the fifteen device texts joined with
// ";"), reads the answer (five fields joined with ";") and sends "Exit".
//
// Guarantees: nothing is sent to a service of another user (the owner of
// its end of the connection, platform/net/peer_owner); every read waits at
// most kReplyTimeoutMs and an answer is read until its fifth field has
// arrived, so a slow or split answer is read whole and a silent service
// fails instead of hanging; the started
// program is ended (asked with "Exit", killed when it lingers) and reaped
// after every check, whatever its outcome. Limits: one check at a time per
// port; a text that holds ";" shifts the fields on LDV's side.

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
    static unsigned short ServicePort();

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
    std::string m_requestText;
    std::string m_command = "NewSoftwareCheck";
    pid_t m_service = -1;
};
