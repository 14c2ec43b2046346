/*
 * Runs one update check against a local service program: RunCommand spawns it, connects, exchanges
 * the command, the request packet and the answer, and then ends the process. LocalServiceRequest
 * and LocalServiceReply translate between device texts and the wire format, while SendBytes and
 * ReceiveUntil deal with partial transfers. The steps share m_socket and m_service, where -1 means
 * that nothing is open or running. A step that goes wrong leaves through Fail, which closes the
 * connection, reaps the process and records the error.
 */
#include "helper/updater/LDVComm.h"

#include "helper/updater/UpdaterLog.h"
#include "platform/fs/known_folders.h"
#include "platform/net/local_socket.h"
#include "platform/net/peer_owner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// Request text n comes from record field kRecordField[n] (both from 0);
// -1 is the constant "AP".
constexpr int kRecordField[15] = {13, 10, 9, 8, 7, 6, 14, 5, 4, 16, 15, -1, 17, 11, 12};
// The wire order of the request texts: 1 to 13, then 15, then 14.
constexpr int kWireOrder[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13};
constexpr std::size_t kAnswerLimit = 256;
constexpr std::string_view kServiceSocketVariable = "CORVANA_LDV_SOCKET";
} // namespace

NewSoftwareCheckRequest NewSoftwareCheckRequest::FromRecord(const RegRecord& record)
{
    NewSoftwareCheckRequest request;
    for (std::size_t i = 0; i < request.texts.size(); ++i)
    {
        // A negative entry stands for a fixed text that no record field supplies. Text 0, for
        // example, is field 13 of the record, text 6 is field 14 and text 11 is the constant.
        request.texts[i] =
            kRecordField[i] < 0 ? "AP" : record.fields[static_cast<std::size_t>(kRecordField[i])];
    }
    return request;
}

CQTNLDVComm::CQTNLDVComm(std::filesystem::path folder) : m_folder(std::move(folder))
{
    static std::atomic<unsigned> s_nLast{0};
    if (const auto runtime = platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session))
    {
        // The process id separates programs running at once and the counter separates objects
        // within one program: the first object of process 1234 gets ldv-1234-1.sock. Without a
        // runtime folder the path stays empty, and ConnectLocalService then fails without a try.
        m_servicePath = *runtime / ("ldv-" + std::to_string(getpid()) + "-" +
                                    std::to_string(++s_nLast) + ".sock");
    }
}

CQTNLDVComm::~CQTNLDVComm()
{
    CloseConnection();
    EndService();
}

bool CQTNLDVComm::ConnectLocalService()
{
    // The program was spawned just before and may not be listening yet, so connecting is tried up
    // to 10 times with pauses of 200 ms, about two seconds in total. Each try gets a new socket
    // because POSIX leaves a socket's state unspecified after a failed connect.
    for (int i = 0; i < kConnectTries && !m_servicePath.empty(); ++i)
    {
        m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_socket < 0)
        {
            return false;
        }
        if (platform::net::ConnectLocalSocket(m_socket, m_servicePath) == 0)
        {
            return true;
        }
        CloseConnection();
        std::this_thread::sleep_for(std::chrono::milliseconds(kConnectPauseMs));
    }
    return false;
}

bool CQTNLDVComm::SendBytes(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end this program. One send may take only part of the data,
        // hence the loop.
        const ssize_t sent = send(m_socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
        {
            continue;
        }
        if (sent <= 0)
        {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

template <class Complete>
bool CQTNLDVComm::ReceiveUntil(std::string& text, std::size_t limit, int settleMs,
                               Complete complete)
{
    text.clear();
    // One deadline covers the whole read, so a peer that sends a byte now and then cannot stretch
    // the wait beyond 10 seconds.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    while (text.size() < limit)
    {
        const bool bComplete = complete(text);
        if (bComplete && settleMs == 0)
        {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
        {
            return bComplete;
        }
        pollfd fd{m_socket, POLLIN, 0};
        const int ready = poll(&fd, 1,
                               bComplete ? std::min<int>(settleMs, static_cast<int>(left))
                                         : static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
        {
            continue;
        }
        if (ready <= 0)
        {
            // A complete text that nothing followed for a moment is whole.
            return bComplete;
        }
        char buffer[kAnswerLimit];
        // Bytes beyond the limit stay in the socket for the next call. With the limit of 2 for the
        // acknowledgement, nothing that follows it is swallowed.
        const ssize_t n = recv(m_socket, buffer, std::min(sizeof buffer, limit - text.size()), 0);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return complete(text);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return complete(text);
}

void CQTNLDVComm::CloseConnection()
{
    if (m_socket >= 0)
    {
        close(m_socket);
        m_socket = -1;
    }
}

// Gives the program a moment to leave after "Exit", then ends it.
void CQTNLDVComm::EndService()
{
    // Without this guard waitpid could get -1, which means any child, and reap a process that
    // belongs to other code.
    if (m_service <= 0)
    {
        return;
    }
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    // With WNOHANG waitpid returns 0 while the program runs; its id or an error ends the loop.
    // After two seconds the program is killed, and the blocking waitpid then collects it so that
    // no zombie remains.
    while (waitpid(m_service, &status, WNOHANG) == 0)
    {
        if (Clock::now() > deadline)
        {
            kill(m_service, SIGKILL);
            waitpid(m_service, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_service = -1;
    // A program that was killed leaves its socket's file behind.
    if (!m_servicePath.empty())
    {
        unlink(m_servicePath.c_str());
    }
}

// The result is always false, so that RunCommand can clean up and return in one statement. SIGTERM
// comes before EndService, which would otherwise spend its grace period on a program that was not
// told to leave.
bool CQTNLDVComm::Fail(NewSoftwareCheckReply& reply, const char* pszText)
{
    CloseConnection();
    if (m_service > 0)
    {
        kill(m_service, SIGTERM);
    }
    EndService();
    reply.message = pszText;
    reply.resultCode = 1;
    LogError("CQTNLDVComm::RunCommand") << pszText;
    return false;
}

std::vector<unsigned char> CQTNLDVComm::LocalServiceRequest(const NewSoftwareCheckRequest& request)
{
    m_requestText.clear();
    for (std::size_t i = 0; i < request.texts.size(); ++i)
    {
        if (i > 0)
        {
            m_requestText += ";";
        }
        m_requestText += request.texts[static_cast<std::size_t>(kWireOrder[i])];
    }
    // The length has to fit two bytes, so a text over 65535 bytes gives an empty packet, which
    // RunCommand takes as a failure.
    if (m_requestText.size() > 0xFFFF)
    {
        return {};
    }
    std::vector<unsigned char> packet;
    // The low byte goes first: a text of 300 bytes gives 44 and then 1, since 300 = 1 * 256 + 44.
    packet.push_back(static_cast<unsigned char>(m_requestText.size() % 256));
    packet.push_back(static_cast<unsigned char>(m_requestText.size() / 256));
    packet.insert(packet.end(), m_requestText.begin(), m_requestText.end());
    return packet;
}

bool CQTNLDVComm::LocalServiceReply(const std::string& answer, NewSoftwareCheckReply& reply)
{
    std::vector<std::string> fields(1);
    for (char c : answer)
    {
        if (c == ';')
        {
            fields.emplace_back();
        }
        else
        {
            fields.back() += c;
        }
    }
    // Padding to five fields keeps the indexing below valid for a short answer, whose empty fifth
    // field then reports failure. "M1;TRUE;;true;0" gives the name M1, TRUE, an empty message, a
    // valid name and code 0.
    fields.resize(std::max<std::size_t>(fields.size(), 5));
    reply.modelName = fields[0];
    reply.updateAvailable = fields[1];
    reply.message = fields[2];
    reply.modelNameValid = fields[3] == "true";
    if (fields[4].empty())
    {
        return false;
    }
    reply.resultCode = std::atoi(fields[4].c_str());
    return true;
}

bool CQTNLDVComm::RunCommand(const NewSoftwareCheckRequest& request, NewSoftwareCheckReply& reply)
{
    const std::filesystem::path folder = m_folder / "webservice";
    const std::string program = (folder / "LDV").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The program's environment is ours, with this check's socket named.
    const std::string prefix = std::string(kServiceSocketVariable) + "=";
    std::string named = prefix + m_servicePath.string();
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
    {
        // An inherited entry for the same variable is dropped, since with two entries the program
        // might read the old one. The prefix includes the equals sign, so variables whose names
        // merely begin alike are kept.
        if (!std::string_view(*entry).starts_with(prefix))
        {
            environment.push_back(*entry);
        }
    }
    // The array holds bare pointers, so named must stay alive and unchanged until posix_spawn
    // returns.
    environment.push_back(named.data());
    environment.push_back(nullptr);
    const int error =
        posix_spawn(&m_service, program.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
    {
        // The id is unspecified after a failed posix_spawn; -1 keeps Fail from signalling an
        // unrelated process.
        m_service = -1;
        return Fail(reply, "Cannot start Corvana Webservice.");
    }
    if (!ConnectLocalService())
    {
        return Fail(reply, "Failed to establish socket communication.");
    }
    // The phone's device texts go only to a service of this user: another
    // user's program could listen on the port first.
    if (!platform::net::IsPeerOfThisUser(m_socket))
    {
        LogError("CQTNLDVComm::RunCommand") << "the local service belongs to another user";
        return Fail(reply, "Failed to establish socket communication.");
    }
    if (!SendBytes(m_command.data(), m_command.size()))
    {
        return Fail(reply, "Failed to send data");
    }
    std::string ack;
    if (!ReceiveUntil(ack, 2, 0, [](const std::string& text) { return text.size() >= 2; }))
    {
        return Fail(reply, "Failed to receive data.");
    }
    if (strcasecmp(ack.c_str(), "ok") != 0)
    {
        return Fail(reply, "Receive error data");
    }
    const std::vector<unsigned char> packet = LocalServiceRequest(request);
    if (packet.empty())
    {
        return Fail(reply, "Failed to encrypt data.");
    }
    if (!SendBytes(packet.data(), packet.size()))
    {
        return Fail(reply, "Failed to send data");
    }
    // The answer has no end mark: it is whole once its fifth field has
    // begun and nothing more came for kSettleMs (LDV then waits for "Exit").
    std::string answer;
    const bool bReceived = ReceiveUntil(answer, kAnswerLimit, kSettleMs,
                                        [](const std::string& text)
                                        {
                                            std::size_t from = 0;
                                            for (int i = 0; i < 4; ++i)
                                            {
                                                const std::size_t at = text.find(';', from);
                                                if (at == std::string::npos)
                                                {
                                                    return false;
                                                }
                                                from = at + 1;
                                            }
                                            // Four separators and at least one more character are
                                            // needed: "M1;TRUE;;true;" is incomplete,
                                            // "M1;TRUE;;true;0" is complete. The settle time lets
                                            // further digits of the code arrive.
                                            return from < text.size();
                                        });
    if (!bReceived || answer.empty())
    {
        return Fail(reply, "Failed to receive data.");
    }
    if (!LocalServiceReply(answer, reply))
    {
        return Fail(reply, "Failed to decrypt data.");
    }
    // The reply is already filled here, but a failed send still overwrites its message and sets
    // code 1.
    if (!SendBytes("Exit", 4))
    {
        return Fail(reply, "Failed to send data");
    }
    CloseConnection();
    EndService();
    return true;
}
