/*
 * Checks file copies between the PC and the simulated phone, direction 2 to the phone and
 * direction 3 to the PC. Run creates a session, passes one item through it and destroys it, while
 * a Recorder given as user data notes the events and supplies the answers about replacing and
 * cancelling. The tests then compare both sides: a finished copy must be complete, and one that
 * failed or was cancelled must leave the old file or object as it was and nothing half-written
 * beside it. Several tests run copies on threads of their own to provoke races over one name or
 * over the device.
 */
#include "lib/device/portable/tests/portawrap_fixture.h"
#include "platform/wpd/keys.h"
#include "testing/child_process.h"
#include "testing/syscall_filter.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace wpd = platform::wpd;

namespace
{
// Plays the caller of a session: it notes the events in order and gives the answers set before the
// run. The session holds only a raw pointer to it, so it must live until the session is destroyed,
// which Run does before it returns.
struct Recorder
{
    std::vector<std::int32_t> events;
    // 1 allows an existing target to be replaced, 0 refuses.
    std::int64_t replaceAnswer = 1;
    // Which progress event, counted from 1, is answered with a cancel. The count is at least 1
    // when it is compared, so -1 never cancels.
    int cancelAtProgress = -1;
    // Cancels through the session from another thread at the first progress.
    void* cancelSession = nullptr;
    // Stays 0 unless an item is reported as failed.
    DeviceResult failure = 0;
    std::vector<std::int32_t> percents;
    // Runs at the first question whether a target may be replaced.
    std::function<void()> onFirstExists;
    // Set once the transfer's set-up reached the caller.
    std::atomic<bool> setUp{false};

    // A static function, since the session takes a plain function pointer; the object comes back
    // through user.
    static std::int64_t Callback(void* user, std::int32_t event, std::int64_t wParam,
                                 std::int64_t lParam)
    {
        auto* self = static_cast<Recorder*>(user);
        self->events.push_back(event);
        if (event == DA_EVENT_PROGRESS)
        {
            // lParam is the address of the percentage, not the number itself, so the value is
            // copied during the call.
            self->percents.push_back(*reinterpret_cast<std::int32_t*>(lParam));
            (void)wParam;
            if (self->cancelSession && self->percents.size() == 1)
            {
                // The join makes sure the cancel has been requested before this callback returns.
                // CancelSession therefore must not wait for the callback, or both would wait for
                // each other.
                std::thread([self] { EXPECT_TRUE(CancelSession(self->cancelSession)); }).join();
            }
            // A 1 in answer to a progress event cancels the copy; 0 lets it go on.
            return static_cast<int>(self->percents.size()) == self->cancelAtProgress ? 1 : 0;
        }
        if (event == DA_EVENT_ITEM_FAILED)
        {
            self->failure = reinterpret_cast<TransferErrorRecord*>(lParam)->lCode;
        }
        // The flag is atomic because the test's thread polls it while the copy runs on another.
        if (event == 0x7105)
        {
            self->setUp = true;
        }
        if (event == DA_EVENT_TARGET_EXISTS && self->onFirstExists)
        {
            // The member is emptied before the function runs, so a second question about a target
            // does not run it again.
            std::exchange(self->onFirstExists, nullptr)();
        }
        return event == DA_EVENT_TARGET_EXISTS ? self->replaceAnswer : 0;
    }
};

class TransferTest : public PortawrapTest
{
protected:
    // Returns the full path and creates missing folders. A subfolder makes room for two PC files
    // of the same name, which the tests of competing copies need.
    std::string WritePcFile(const std::string& name, std::size_t size, char fill = 'p',
                            const std::string& folder = "")
    {
        const std::string where = folder.empty() ? PcFolder() : PcFolder() + "/" + folder;
        std::filesystem::create_directories(where);
        const std::string path = where + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
        return path;
    }
    // A phone whose folders may hold two objects of one name, as many phones allow.
    void LoadPermissivePhone()
    {
        LoadPhone("[phone p]\nduplicates = 1\n[storage p/S]\n[folder p/S/Music]\n"
                  "[file p/S/Music/one.mp3]\nsize = 10\n[file p/S/pic.jpg]\nsize = 100\n",
                  true);
        // SetUp chose the fixture's usual phone, so the newly loaded one has to be made current
        // before it is used.
        ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("p").c_str(), 0), 0);
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs one item through a thread-adapter session.
    BYTE Run(std::int32_t direction, const std::u16string& source, const std::u16string& folder,
             Recorder& recorder, const std::u16string& name = u"",
             bool cancelFromAnotherThread = false, std::int32_t failureKind = 0)
    {
        void* session = CreateSession(&m_handle, &Recorder::Callback, &recorder);
        EXPECT_TRUE(session);
        if (cancelFromAnotherThread)
        {
            // Must be set before RunThread, as the callback looks at it during the first progress
            // event.
            recorder.cancelSession = session;
        }
        // Zeroed first, because copy() adds no terminator: the zeros behind the copied text end
        // the strings.
        TransferItemHead item{};
        item.lFailureKind = failureKind;
        item.lDirection = direction;
        source.copy(item.wszSourcePath, 259);
        folder.copy(item.wszTargetFolder, 259);
        // An empty name keeps that of the source, so "song.mp3" arrives as "song.mp3".
        name.copy(item.wszTargetName, 259);
        // RunThread returns only when the item has ended, so the session can be destroyed at once.
        // The result is 1 for a finished copy and 0 for a failed, cancelled or refused one.
        const BYTE done = RunThread(session, &item);
        DestroySession(session);
        return done;
    }
};

TEST_F(TransferTest, AFileGoesToThePhoneWithProgressAndComesBack)
{
    Recorder recorder;
    // With chunks of 4096 bytes, 4096, 8192 and 10000 of the 10000 bytes are done after each step.
    // The percentages are cut, not rounded: 40.96 gives 40 and 81.92 gives 81.
    const std::string pc = WritePcFile("song.mp3", 10000);
    ASSERT_EQ(Run(2, Wide(pc), Puid("Card/DCIM"), recorder), 1);
    EXPECT_EQ(Phones().Content("phone/Card/DCIM/song.mp3"), std::string(10000, 'p'));
    // The phone's buffer is 4096 bytes: three chunks.
    EXPECT_EQ(recorder.percents, (std::vector<std::int32_t>{40, 81, 100}));
    EXPECT_EQ(recorder.events.front(), 0x7105);
    EXPECT_EQ(recorder.events.back(), DA_EVENT_FILE_DONE);

    Recorder back;
    // The folder "back" does not exist yet, so the copy has to create it; the given name replaces
    // that of the phone's file.
    ASSERT_EQ(Run(3, Puid("Card/DCIM/song.mp3"), Wide(PcFolder() + "/back"), back, u"copy.mp3"), 1);
    EXPECT_EQ(Read(PcFolder() + "/back/copy.mp3"), std::string(10000, 'p'));
    // The copy to the phone left a speed for direction 2. There is no meter for 1, which is
    // answered with 0.
    EXPECT_NE(NWPD_GetSpeed(2), 0u);
    EXPECT_EQ(NWPD_GetSpeed(1), 0u);
}

TEST_F(TransferTest, AFailedOrCancelledCopyToThePcKeepsTheOldFile)
{
    const std::string old = WritePcFile("one.mp3", 5, 'o');
    Recorder cancelling;
    // At the first progress event data has already moved, so this cancel comes in the middle of
    // the copy.
    cancelling.cancelAtProgress = 1;
    EXPECT_EQ(Run(3, Puid("Phone/Music/Artist/one.mp3"), Wide(PcFolder()), cancelling), 0);
    EXPECT_EQ(cancelling.failure, DA_E_CANCELLED);
    // The old five bytes survive only if the copy does not touch the target before all data has
    // arrived.
    EXPECT_EQ(Read(old), "ooooo");

    // This time the connection breaks partway through the 10000 bytes, so the error comes from the
    // device and not from the caller.
    Phones().DisconnectAfter("phone", 5000);
    Recorder cut;
    EXPECT_EQ(Run(3, Puid("Phone/Music/Artist/one.mp3"), Wide(PcFolder()), cut), 0);
    EXPECT_EQ(cut.failure, 0x7011);
    EXPECT_EQ(Read(old), "ooooo");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(PcFolder()))
    {
        ++files;
    }
    EXPECT_EQ(files, 1u); // no temporary file left beside it
}

TEST_F(TransferTest, AReplacedPcFileIsReplacedOnlyWhenAllowed)
{
    const std::string old = WritePcFile("one.mp3", 5, 'o');
    Recorder refusing;
    refusing.replaceAnswer = 0;
    // A refusal gives 0 just as a failure does, so the return value alone does not tell them
    // apart.
    EXPECT_EQ(Run(3, Puid("Phone/Music/Artist/one.mp3"), Wide(PcFolder()), refusing), 0);
    EXPECT_EQ(refusing.events.back(), DA_EVENT_FILE_DONE); // refused, reported as an end
    EXPECT_EQ(Read(old), "ooooo");
    Recorder allowing;
    EXPECT_EQ(Run(3, Puid("Phone/Music/Artist/one.mp3"), Wide(PcFolder()), allowing), 1);
    EXPECT_EQ(Read(old).size(), 10000u);
}

TEST_F(TransferTest, ADeviceNameThatWouldLeaveTheFolderIsRefused)
{
    // The phone's only file is called "..", and without a name in the item that would become the
    // name on the PC.
    LoadPhone("[phone p]\n[storage p/S]\n[file p/S/..]\nsize = 10\n", true);
    EXPECT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("p").c_str(), 0), 0);
    Recorder recorder;
    EXPECT_EQ(Run(3, *Phones().PersistentId("p/S/.."), Wide(PcFolder() + "/in"), recorder), 0);
    EXPECT_EQ(recorder.failure, 0x7011);
    // On a POSIX system "in/.." can be resolved only if "in" exists, so this also shows that the
    // refusal came before the target folder was made.
    EXPECT_FALSE(std::filesystem::exists(PcFolder() + "/in/.."));
}

TEST_F(TransferTest, AnExistingDeviceObjectIsReplacedOnlyAfterTheNewOneIsComplete)
{
    const std::string pc = WritePcFile("one.mp3", 9000, 'n');
    const std::u16string oldPuid = Puid("Phone/Music/Artist/one.mp3");
    const auto oldContent = Phones().Content("phone/Phone/Music/Artist/one.mp3");
    // The copy breaks off: the old object must still be there, unchanged.
    Phones().DisconnectAfter("phone", 5000);
    Recorder broken;
    EXPECT_EQ(Run(2, Wide(pc), Puid("Phone/Music/Artist"), broken), 0);
    // After the break the phone must be connected and chosen again before the second copy can
    // reach it.
    Phones().Arrive("phone");
    EXPECT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("phone").c_str(), 0), 0);
    EXPECT_EQ(Phones().Content("phone/Phone/Music/Artist/one.mp3"), oldContent);
    // one.mp3 and two.MP3, as before; the remains of the broken copy would be a third child.
    EXPECT_EQ(Phones().ChildNames("phone/Phone/Music/Artist").size(), 2u);

    Recorder whole;
    ASSERT_EQ(Run(2, Wide(pc), Puid("Phone/Music/Artist"), whole), 1);
    EXPECT_EQ(Phones().Content("phone/Phone/Music/Artist/one.mp3"), std::string(9000, 'n'));
    EXPECT_EQ(Phones().ChildNames("phone/Phone/Music/Artist").size(), 2u);
    // The new persistent id shows that a new object took the old one's place and was not written
    // over it. An id kept from before the copy no longer names the song.
    EXPECT_NE(Puid("Phone/Music/Artist/one.mp3"), oldPuid);
}

TEST_F(TransferTest, ACopyWithoutCallbackDoesNotReplaceAndUnknownFormatsAreRefused)
{
    // Differs from the phone's "one.mp3" only in case and still counts as the same name. With no
    // callback there is nobody to allow the replacement, so the copy ends with 0x7010.
    const std::string pc = WritePcFile("ONE.mp3", 10);
    EXPECT_EQ(
        NWPD_CopyFile(m_handle, Wide(pc).c_str(), Puid("Phone/Music/Artist").c_str(), 2, nullptr),
        0x7010);
    // Only the media formats of the extension table go to a phone.
    for (const char* name : {"data.xyz", "notes.txt"})
    {
        const std::string odd = WritePcFile(name, 10);
        EXPECT_EQ(
            NWPD_CopyFile(m_handle, Wide(odd).c_str(), Puid("Phone/Music").c_str(), 2, nullptr),
            0x7018)
            << name;
    }
    WCHAR made[260] = {};
    const std::string fresh = WritePcFile("fresh.MP3", 10);
    // The format is recognised whatever the extension's case, and the last argument receives the
    // new object's persistent id.
    ASSERT_EQ(NWPD_CopyFile(m_handle, Wide(fresh).c_str(), Puid("Phone/Music").c_str(), 2, made),
              0);
    EXPECT_EQ(std::u16string(made), Puid("Phone/Music/fresh.MP3"));
}

TEST_F(TransferTest, FullStorageAndABusyDeviceEndTheCopyWithTheirCodes)
{
    const std::string pc = WritePcFile("big.mp3", 1000);
    // The free space equals the size of the file exactly, and even that is answered as full.
    Phones().SetFreeSpace("phone/Card", 1000);
    Recorder full;
    EXPECT_EQ(Run(2, Wide(pc), Puid("Card/DCIM"), full), 0);
    EXPECT_EQ(full.failure, DA_E_DISKFULL);

    // Busy answers while the data moves are waited out, a few times.
    Recorder first;
    // Puts one.mp3 on the PC; the two copies after it find it there and are allowed to replace it.
    ASSERT_EQ(Run(3, Puid("Phone/Music/Artist/one.mp3"), Wide(PcFolder()), first), 1);
    Phones().FailWithBusy("phone", 3);
    Recorder retried;
    EXPECT_EQ(Run(3, Puid("Phone/Music/Artist/one.mp3"), Wide(PcFolder()), retried), 1);

    // A device that stays busy does not hold the transfer for ever.
    Phones().FailWithBusy("phone", 1000000);
    // A million busy answers outlast the retries, so the copy has to give up by itself and say
    // why.
    Recorder stuck;
    EXPECT_EQ(Run(3, Puid("Phone/Music/Artist/one.mp3"), Wide(PcFolder()), stuck), 0);
    EXPECT_EQ(stuck.failure, DA_E_BUSY);
}

TEST_F(TransferTest, ACancelledCopyToThePhoneLeavesNoPartOfItBehind)
{
    const std::string pc = WritePcFile("one.mp3", 10000, 'n');
    const auto oldContent = Phones().Content("phone/Phone/Music/Artist/one.mp3");
    // Runs both ways to cancel, the callback's answer and CancelSession from another thread, which
    // must end alike.
    for (bool fromSession : {false, true})
    {
        Recorder cancelling;
        // With -1 the callback keeps answering 0, so the session's cancel alone ends the copy.
        cancelling.cancelAtProgress = fromSession ? -1 : 1;
        EXPECT_EQ(Run(2, Wide(pc), Puid("Card/DCIM"), cancelling, u"", fromSession), 0);
        EXPECT_EQ(cancelling.failure, DA_E_CANCELLED) << fromSession;
        EXPECT_TRUE(Phones().ChildNames("phone/Card/DCIM").empty()) << fromSession;

        Recorder replacing;
        replacing.cancelAtProgress = fromSession ? -1 : 1;
        // The same cancel over an existing song: the old object keeps its content and the folder
        // still has two children.
        EXPECT_EQ(Run(2, Wide(pc), Puid("Phone/Music/Artist"), replacing, u"", fromSession), 0);
        EXPECT_EQ(Phones().Content("phone/Phone/Music/Artist/one.mp3"), oldContent);
        EXPECT_EQ(Phones().ChildNames("phone/Phone/Music/Artist").size(), 2u);
    }
}

TEST_F(TransferTest, AReplacedSongKeepsItsPlaceInTheCachedPlaylists)
{
    const std::u16string road = Puid("Phone/Playlists/Road.pla");
    std::int32_t count = 0;
    // Reading the count first brings the playlist into the library's cache, which the copy then
    // has to correct along with the phone's own list.
    ASSERT_EQ(NWPD_PLAGetItemCount(m_handle, road.c_str(), &count), 0);
    const std::string pc = WritePcFile("one.mp3", 9000, 'n');
    Recorder replacing;
    ASSERT_EQ(Run(2, Wide(pc), Puid("Phone/Music/Artist"), replacing), 1);
    const auto references = Phones().References("phone/Phone/Playlists/Road.pla");
    ASSERT_TRUE(references);
    // The new object must stand where the old one did, second after two.MP3, and not be missing or
    // named by its old id.
    EXPECT_EQ(*references,
              (platform::wpd::Strings{*Phones().ObjectId("phone/Phone/Music/Artist/two.MP3"),
                                      *Phones().ObjectId("phone/Phone/Music/Artist/one.mp3")}));
    WCHAR item[260] = {};
    // Positions count from 0, so 1 is the second entry. This asks the library, where the check
    // above asked the phone.
    ASSERT_EQ(NWPD_PLAGetItemAt(m_handle, road.c_str(), 1, item), 0);
    EXPECT_EQ(std::u16string(item), Puid("Phone/Music/Artist/one.mp3"));
}

TEST_F(TransferTest, AnItemThatFailedUpstreamIsReportedWithItsReason)
{
    struct Case
    {
        std::int32_t kind;
        DeviceResult reason;
        std::size_t events;
    };
    // Kinds 1 and 2 give a single event, the failure with its code, and no set-up event before it.
    // Kind 3 gives none at all, so the caller learns of it only through the returned 0.
    const Case cases[] = {{1, 0x7020, 1}, {2, 0x7021, 1}, {3, 0, 0}};
    const std::string pc = WritePcFile("song.mp3", 100);
    for (const Case& c : cases)
    {
        Recorder recorder;
        EXPECT_EQ(Run(2, Wide(pc), Puid("Card/DCIM"), recorder, u"", false, c.kind), 0);
        EXPECT_EQ(recorder.events.size(), c.events) << c.kind;
        EXPECT_EQ(recorder.failure, c.reason) << c.kind;
    }
    // The PC file exists and could have been sent, yet a failure kind in the item keeps it off the
    // phone.
    EXPECT_TRUE(Phones().ChildNames("phone/Card/DCIM").empty());
}

TEST_F(TransferTest, ATargetFolderThatCannotBeReadGetsNoSecondCopy)
{
    // This phone lets two objects of a folder share a name, so only the
    // search keeps a second "one.mp3" from being made.
    LoadPhone("[phone p]\nduplicates = 1\n[storage p/S]\n[folder p/S/Music]\n"
              "[file p/S/Music/one.mp3]\nsize = 10\n[file p/S/Music/two.mp3]\nsize = 10\n",
              true);
    ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("p").c_str(), 0), 0);
    const std::u16string music = *Phones().PersistentId("p/S/Music");
    const std::string pc = WritePcFile("one.mp3", 100);
    // The unreadable object is the other file, not the one to be replaced. As long as its name is
    // unknown, the search cannot tell whether "one.mp3" exists only once, so the copy has to fail
    // instead of taking the name for free.
    Phones().FailReads("p/S/Music/two.mp3", wpd::HR_READ_FAULT);
    Recorder failing;
    EXPECT_EQ(Run(2, Wide(pc), music, failing), 0);
    EXPECT_NE(failing.failure, 0);
    EXPECT_EQ(Phones().ChildNames("p/S/Music"), (std::vector<std::string>{"one.mp3", "two.mp3"}));

    // S_OK lifts the failure, and the same copy now goes through.
    Phones().FailReads("p/S/Music/two.mp3", S_OK);
    Recorder replacing;
    EXPECT_EQ(Run(2, Wide(pc), music, replacing), 1);
    // The order has changed because the new "one.mp3" is another object, added behind "two.mp3".
    EXPECT_EQ(Phones().ChildNames("p/S/Music"), (std::vector<std::string>{"two.mp3", "one.mp3"}));
    EXPECT_EQ(Phones().Content("p/S/Music/one.mp3")->size(), 100u);
}
TEST_F(TransferTest, ACopyThatAnotherOfTheSameNameOvertookReplacesItsObject)
{
    LoadPermissivePhone();
    const std::u16string music = *Phones().PersistentId("p/S/Music");
    const std::string mine = WritePcFile("one.mp3", 100, 'a', "a");
    const std::string theirs = WritePcFile("one.mp3", 200, 'b', "b");
    // While this copy is asked about the old "one.mp3", another copy of the
    // name replaces it.
    Recorder overtaken;
    overtaken.onFirstExists = [&]
    {
        // The second copy runs to its end before the question is answered. The first one must
        // therefore not hold the device while it asks, or the second could not finish.
        std::thread(
            [&]
            {
                Recorder other;
                EXPECT_EQ(Run(2, Wide(theirs), music, other), 1);
            })
            .join();
    };
    // The first question is about the old object of 10 bytes. By the time it is answered, the
    // other copy has put its 200 bytes there, so this one has to look again, ask about the
    // newcomer and replace that. Its own 100 bytes remain.
    EXPECT_EQ(Run(2, Wide(mine), music, overtaken), 1);
    EXPECT_EQ(Phones().ChildNames("p/S/Music"), std::vector<std::string>{"one.mp3"});
    EXPECT_EQ(Phones().Content("p/S/Music/one.mp3"), std::string(100, 'a'));
    // The object it replaced is not the one it was first asked about.
    EXPECT_EQ(std::count(overtaken.events.begin(), overtaken.events.end(), DA_EVENT_TARGET_EXISTS),
              2);
}

TEST_F(TransferTest, TwoCopiesOfOneNewNameAtOnceMakeOneObject)
{
    LoadPermissivePhone();
    const std::u16string music = *Phones().PersistentId("p/S/Music");
    const std::string first = WritePcFile("new.mp3", 100, 'a', "a");
    const std::string second = WritePcFile("new.mp3", 100, 'b', "b");
    // An open stream holds the device: both copies find no "new.mp3" and
    // then wait for the device.
    void* stream = nullptr;
    // Opened on the test's thread while the copies run on two others, so the recursive resource
    // lets neither of them in.
    ASSERT_EQ(NWPD_StreamCreate(m_handle, Phones().PersistentId("p/S/pic.jpg")->c_str(), &stream,
                                nullptr),
              0);
    Recorder one, two;
    std::thread a([&] { Run(2, Wide(first), music, one); });
    std::thread b([&] { Run(2, Wide(second), music, two); });
    // Both have looked for the name once the phone hears no more from them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both copies count as waiting after three rounds of 100 ms in a row without a new request to
    // the phone, with both set-ups seen. One request sets the count back to 0. The deadline of 20
    // seconds ends the loop in either case, so the test cannot hang here.
    for (int quiet = 0; quiet < 3 && std::chrono::steady_clock::now() < deadline;)
    {
        const std::uint64_t before = Phones().Requests("p");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quiet = one.setUp && two.setUp && Phones().Requests("p") == before ? quiet + 1 : 0;
    }
    // Must come before the joins, since both copies wait for the device this stream holds.
    EXPECT_EQ(NWPD_StreamDestory(m_handle, stream), 0);
    a.join();
    b.join();
    std::vector<std::string> names = Phones().ChildNames("p/S/Music");
    std::sort(names.begin(), names.end());
    // The phone itself would accept two objects called "new.mp3". That there is one shows that the
    // later copy looks for the name again once it has the device. Which of the two contents stays
    // is left open.
    EXPECT_EQ(names, (std::vector<std::string>{"new.mp3", "one.mp3"}));
}

TEST_F(TransferTest, ATargetNameThatNoCopyBackCouldUseIsRefused)
{
    // IsSafeFileName turns down names of these kinds too: with a separator, or only dots.
    for (const char16_t* name : {u"a/b.mp3", u"a\\b.mp3", u"..", u".", u"../up.mp3"})
    {
        const std::string pc = WritePcFile("song.mp3", 100);
        Recorder recorder;
        EXPECT_EQ(Run(2, Wide(pc), Puid("Card/DCIM"), recorder, name), 0)
            << platform::base::Utf16ToUtf8(name);
        EXPECT_EQ(recorder.failure, DA_E_NOTREADY) << platform::base::Utf16ToUtf8(name);
    }
    // A PC file's own name may hold what the phone takes for a separator.
    const std::string odd = WritePcFile("a\\b.mp3", 100);
    EXPECT_EQ(NWPD_CopyFile(m_handle, Wide(odd).c_str(), Puid("Card/DCIM").c_str(), 2, nullptr),
              DA_E_NOTREADY);
    // Not one of the refused copies may have created an object before its name was looked at.
    EXPECT_TRUE(Phones().ChildNames("phone/Card/DCIM").empty());
}

TEST_F(TransferTest, APhoneFileWithALongNameComesToThePc)
{
    // 255 characters is the usual limit of a file system for one name. With a name of 248, a
    // temporary name made by adding more than seven characters would already be too long, so a
    // copy must not depend on such a name.
    for (const std::size_t length : {248u, 255u})
    {
        // The extension takes four characters, so the whole name has exactly the given length.
        const std::string name = std::string(length - 4, 'n') + ".mp3";
        ASSERT_TRUE(Phones().AddFile("phone/Phone/Music/" + name, "long named"));
        Recorder recorder;
        EXPECT_EQ(Run(3, Puid("Phone/Music/" + name), Wide(PcFolder()), recorder), 1) << length;
        EXPECT_EQ(Read(PcFolder() + "/" + name), "long named") << length;
    }
}

TEST_F(TransferTest, AFullPcDiskIsReportedAsSuch)
{
    // Runs in a child whose file data a full disk answers; the phone's
    // buffer (256 KiB) makes every write of the copy a block of file data.
    const std::string old = WritePcFile("big.mp3", 5, 'o');
    // The first function prepares the child and the second does the copy. Its return value becomes
    // the exit code, in which 1 to 4 name the step that went wrong.
    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(
        [] { return corvana::testing::ActAsAFullDisk(); },
        [&]
        {
            // 200,000 bytes fit into one buffer of 262,144, so the data is written in one piece.
            LoadPhone("[phone p]\n[storage p/S]\n[file p/S/big.mp3]\nsize = 200000\n", true);
            if (NWPD_SetCurrent(m_handle, Phones().DeviceId("p").c_str(), 0) != 0)
            {
                return 1;
            }
            Recorder full;
            if (Run(3, *Phones().PersistentId("p/S/big.mp3"), Wide(PcFolder()), full) != 0)
            {
                return 2;
            }
            if (full.failure != DA_E_DISKFULL)
            {
                return 3;
            }
            // The parent wrote this file before the child started; the failed copy must leave it
            // whole.
            return Read(old) == "ooooo" ? 0 : 4;
        });
    // Without the filter the disk would not be full and the copy would succeed, so the test is
    // skipped and not failed.
    if (!outcome.prepared)
    {
        GTEST_SKIP() << "no system call filter here";
    }
    EXPECT_FALSE(outcome.signalled);
    EXPECT_EQ(outcome.exitCode, 0);
}
} // namespace
