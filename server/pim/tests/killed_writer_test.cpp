// A process killed while it writes leaves a file that opens intact and
// holds everything whose call had returned. The writer is this test binary
// itself, started again to run only KilledWriter.WritesUntilKilled.

#include "platform/base/text.h"
#include "server/pim/tests/planwell_test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The checking test makes a database with one profile, then starts a writer process, polls the
// report that writer appends to, sends SIGKILL once enough contacts are listed, and reopens the
// database to compare it with the report. Database and report stay in one folder from writer to
// writer, so later rounds check the earlier writers' contacts again. A report line follows the
// calls it stands for, so the database may be ahead of the report but must not be behind it.
extern char** environ;

namespace planwell::testing
{
namespace
{
// Names the folder of the file the writer works on; only the writer has it.
constexpr char kWriterFolder[] = "PLANWELL_KILLED_WRITER";
// Writer and checker have to use the same option type, because the round is stored and read back
// under it.
constexpr LONG kOptionType = 14;

// The creation result is tested before *management is dereferenced, so a failed creation comes
// back as its own HRESULT.
HRESULT OpenStore(const std::filesystem::path& file, ComPtr<IPimManagement>* management)
{
    HRESULT hr = CreatePimManagement(management);
    Bstr credential(kCredential);
    Bstr path(platform::base::Utf8ToUtf16(file.string()));
    return SUCCEEDED(hr)
               ? (*management)
                     ->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get())
               : hr;
}

// Each round adds a contact with a phone number, then stores the round in
// the contacts' sync option (two statements in one transaction); each line
// of the report follows the calls it names: "c <id>" or "s <round>".
TEST(KilledWriter, WritesUntilKilled)
{
    // In an ordinary run of the whole binary the variable is absent and the test skips; without
    // this the endless loop below would hang the run.
    const char* folder = std::getenv(kWriterFolder);
    if (!folder)
    {
        GTEST_SKIP() << "the writer that KilledWriter.KeepsEveryCompletedCall starts";
    }
    corvana::testing::ScopedRoot root;
    ComPtr<IPimManagement> management;
    ASSERT_EQ(OpenStore(std::filesystem::path(folder) / "pim.db", &management), S_OK);
    Bstr profile(u"1");
    ASSERT_EQ(management->SetCurrentProfile(nullptr, profile.Get()), S_OK);
    ComPtr<IContactAccess> contacts;
    ComPtr<ISyncOption> options;
    ASSERT_EQ(management->GetContactAccess(nullptr, contacts.Receive()), S_OK);
    ASSERT_EQ(management->GetSyncOption(nullptr, options.Receive()), S_OK);
    const std::string report = (std::filesystem::path(folder) / "report").string();
    // O_APPEND keeps the lines of earlier writers, which the checking test counts and verifies
    // again.
    const int fd = open(report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A plain write() hands the line to the kernel before it returns, so the line outlives
    // SIGKILL; a buffered stream would lose what it still held.
    auto say = [fd](const std::string& line)
    { ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size())); };
    // The rounds go on from those of the writers before.
    tagSyncOptions stored{};
    ASSERT_EQ(options->GetSyncOption(nullptr, kOptionType, &stored), S_OK);
    // If the last stored round is 30, this writer begins at 31. A writer killed after adding a
    // contact but before storing its round leaves the old number, so the next one uses that
    // contact name again; the checker therefore goes by id. The loop has no end of its own: it
    // stops by the kill or a failed assertion.
    for (LONG round = stored.lOptionEx7 + 1;; ++round)
    {
        Bstr name(platform::base::Utf8ToUtf16("Contact " + std::to_string(round)));
        tagContactInfo contact{};
        contact.bstrLastName = name.Get();
        Bstr id;
        ASSERT_EQ(contacts->AddContact(nullptr, &contact, id.Receive()), S_OK);
        tagPhoneNumber phone{nullptr, enumLocationType_Home, enumPhoneNumberType_Mobile, name.Get(),
                             1};
        Bstr phoneID;
        ASSERT_EQ(contacts->AddPhoneNumberToContact(nullptr, id.Get(), &phone, phoneID.Receive()),
                  S_OK);
        // Reported after the phone number as well as the contact, so a listed id promises both.
        say("c " + platform::base::Utf16ToUtf8(Text(id.Get())) + "\n");
        tagSyncOptions option{kOptionType, enumSyncGroupOption_All, round, 0, 0, 0, 0, 0, 0, round};
        ASSERT_EQ(options->UpdateSyncOption(nullptr, kOptionType, &option), S_OK);
        say("s " + std::to_string(round) + "\n");
    }
}

// What the writers reported, whole lines only.
struct Report
{
    std::vector<std::u16string> contacts;
    // Stays 0 when no round was reported.
    LONG round = 0;
};

Report ReadReport(const std::filesystem::path& file)
{
    Report report;
    std::ifstream in(file);
    std::string line;
    // A line cut off by the kill has no newline, so getline reaches the end of the file and sets
    // eof, and the piece is dropped: "c 1", newline, "c 2" yields one contact. A missing file
    // yields an empty report, which the first poll relies on.
    while (std::getline(in, line) && !in.eof())
    {
        if (line.starts_with("c "))
        {
            report.contacts.push_back(platform::base::Utf8ToUtf16(line.substr(2)));
        }
        else if (line.starts_with("s "))
        {
            report.round = std::stol(line.substr(2));
        }
    }
    return report;
}

// Returns the child's process id, or -1 when it could not be started. The caller has to reap the
// child with waitpid.
pid_t StartWriter(const std::filesystem::path& folder, const std::filesystem::path& log)
{
    // SIGKILL runs no destructors, so temporary files of the writer remain; this TMPDIR keeps them
    // inside the test's own folder.
    std::vector<std::string> variables = {std::string(kWriterFolder) + "=" + folder.string(),
                                          "TMPDIR=" + (folder / "tmp").string()};
    // The rest of the environment is passed on, but the two names set above are left out so that
    // they don't appear twice.
    for (char** variable = environ; *variable; ++variable)
    {
        if (!std::string_view(*variable).starts_with("TMPDIR=") &&
            !std::string_view(*variable).starts_with(kWriterFolder))
        {
            variables.emplace_back(*variable);
        }
    }
    // The pointers refer into the strings of variables, so they are taken once that vector has
    // stopped growing; a later reallocation would leave them dangling.
    std::vector<char*> envp;
    for (std::string& variable : variables)
    {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=KilledWriter.WritesUntilKilled";
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: stdout is opened on the log first, then stderr is made a
    // copy of it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting -1, and pid is not dependable after a
    // failure, hence the reset.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
    {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Yields "ok" for an intact file and the joined problem rows otherwise. If opening or preparing
// fails, no row is read and the answer stays empty, which the caller's comparison with "ok" also
// rejects.
std::string IntegrityOf(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open(file.string().c_str(), &db) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            answer += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

TEST(KilledWriter, KeepsEveryCompletedCall)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path folder = root.Root() / "Database";
    std::filesystem::create_directories(folder / "tmp");
    const std::filesystem::path file = folder / "pim.db";
    {
        ComPtr<IPimManagement> management;
        ASSERT_EQ(OpenStore(file, &management), S_OK);
        ComPtr<IProfileAccess> profiles;
        ASSERT_EQ(management->GetProfileAccess(nullptr, profiles.Receive()), S_OK);
        Bstr name(u"Phone");
        tagProfileInfo profile{nullptr, nullptr, nullptr, nullptr, nullptr, name.Get()};
        Bstr id;
        ASSERT_EQ(profiles->AddProfile(nullptr, &profile, id.Receive()), S_OK);
        // The writer and the checks below name the profile by the fixed id "1", so the new profile
        // must have received it.
        ASSERT_EQ(Text(id.Get()), u"1");
        EXPECT_EQ(management->ClosePimDatabase(nullptr), S_OK);
    }

    constexpr int kKills = 4;
    for (int kill = 1; kill <= kKills; ++kill)
    {
        // Each writer is killed at some point of its work, a little later each time.
        const std::size_t before = ReadReport(folder / "report").contacts.size();
        // The growth wanted is 25, 50, 75, then 100 contacts. If the first writer got to 27 before
        // it died, the second is killed at 77 or later.
        const std::size_t wanted = before + 25 * static_cast<std::size_t>(kill);
        pid_t writer = StartWriter(folder, root.Root() / "writer.log");
        ASSERT_GT(writer, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int status = 0;
        bool ended = false;
        // waitpid comes last in the condition, so ended is true only when the writer stopped by
        // itself and has been reaped. No signal is sent then, as its process id could already
        // belong to another process.
        while (ReadReport(folder / "report").contacts.size() < wanted &&
               std::chrono::steady_clock::now() < deadline &&
               !(ended = waitpid(writer, &status, WNOHANG) == writer))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!ended)
        {
            ::kill(writer, SIGKILL);
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ran until it was killed";
        // Read again after the writer is reaped, when no more lines can arrive, so lines added
        // since the last poll are checked too.
        const Report report = ReadReport(folder / "report");
        ASSERT_GE(report.contacts.size(), wanted) << "kill " << kill;

        ComPtr<IPimManagement> management;
        ASSERT_EQ(OpenStore(file, &management), S_OK) << "kill " << kill;
        Bstr profile(u"1");
        EXPECT_EQ(management->SetCurrentProfile(nullptr, profile.Get()), S_OK);
        ComPtr<IContactAccess> contacts;
        ASSERT_EQ(management->GetContactAccess(nullptr, contacts.Receive()), S_OK);
        for (const std::u16string& id : report.contacts)
        {
            Bstr contactID(id);
            LONG n = 0;
            SAFEARRAY* phones = nullptr;
            ASSERT_EQ(contacts->GetPhoneNumbersByContactID(nullptr, contactID.Get(), &n, &phones),
                      S_OK);
            platform::com::SafeArrayDestroy(phones);
            EXPECT_EQ(n, 1) << "contact " << platform::base::Utf16ToUtf8(id) << ", kill " << kill;
        }
        ComPtr<ISyncOption> options;
        ASSERT_EQ(management->GetSyncOption(nullptr, options.Receive()), S_OK);
        tagSyncOptions option{};
        ASSERT_EQ(options->GetSyncOption(nullptr, kOptionType, &option), S_OK);
        // At least, not equal: a writer killed between the return of UpdateSyncOption and its "s"
        // line leaves 31 in the database and 30 in the report.
        EXPECT_GE(option.lOptionEx7, report.round) << "kill " << kill;
        EXPECT_EQ(management->ClosePimDatabase(nullptr), S_OK);
        EXPECT_EQ(IntegrityOf(file), "ok") << "kill " << kill;
    }
}
} // namespace
} // namespace planwell::testing
