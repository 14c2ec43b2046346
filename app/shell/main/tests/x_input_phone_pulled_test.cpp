// The phone pulled out by its cable in the middle of a music sync, a
// contacts sync and a backup, bare and under a window manager: each job
// ends telling the person so in the program's words, leaves nothing half
// written on the phone or the PC, and once the phone is plugged in again
// the same job, run again by a click, is whole on both sides.

#include "app/shell/main/tests/x_companion.h"

#include <cstring>
#include <map>
#include <random>
#include <set>

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;
using corvana::testing::CompanionAppService;
using corvana::testing::RunForOutput;

constexpr int kSongs = 40;
constexpr int kCards = 60;
constexpr int kPhoneFiles = 12;
// 4 << 20 is 4,194,304 bytes, so the twelve phone files come to 48 MiB. The backup is cut after 8
// MiB, which leaves most of that still to write.
constexpr std::size_t kPhoneFileBytes = 4 << 20;

// What a cut job may leave that is not a whole file of the person's: a
// copy's temporary, a restore's or a backup's leftovers.
std::vector<std::string> HalfWritten(const stdfs::path& folder)
{
    // Returns paths relative to the folder, so a failed check names the leftover. A folder that
    // does not exist gives an empty list, because the iterator made with an error code then starts
    // at its end.
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder, ec))
    {
        if (!entry.is_regular_file())
        {
            continue;
        }
        const std::string name = entry.path().lexically_relative(folder).string();
        const std::string leaf = entry.path().filename().string();
        // The marks are looked for anywhere in the file name, since more may follow them. A name
        // ending in .packhold-lock also contains .packhold, so it has to be let through by its
        // ending.
        if ((leaf.find(".part-") != std::string::npos ||
             leaf.find(".packhold") != std::string::npos ||
             leaf.find(".tmp") != std::string::npos) &&
            !leaf.ends_with(".packhold-lock"))
        {
            found.push_back(name);
        }
    }
    return found;
}

// The FN of every card of the book that is a person's.
std::multiset<std::string> BookPeople(const stdfs::path& cards)
{
    // A multiset keeps repeats, so a person who is in the book twice makes it unequal to a book
    // that has them once.
    std::multiset<std::string> names;
    for (const auto& [file, card] : Files(cards))
    {
        const std::size_t fn = card.find("\r\nFN:");
        if (fn != std::string::npos && card.find("KIND:group") == std::string::npos)
        {
            // The mark "\r\nFN:" is five characters long. In the card of Person 1001 it stands at
            // 41, the name starts at 46 and the next line break is at 57, so 57 - 41 - 5 gives the
            // 11 characters of "Person 1001".
            names.insert(card.substr(fn + 5, card.find("\r\n", fn + 5) - fn - 5));
        }
    }
    return names;
}

class PersonPullsThePhone : public PersonAtTheProgram
{
protected:
    // The songs, cards and phone files a person has, before the program first starts.
    void BeforeTheFirstStart() override;
};

void PersonPullsThePhone::BeforeTheFirstStart()
{
    const stdfs::path song = m_root.Root() / "long.mp3";
    // The sound is encoded once, and the songs are made from it by copying the stream. A minute at
    // 192 kbit/s is about 1.44 MB, so forty songs give the sync some 58 MB to copy, time enough to
    // be cut in the middle.
    ASSERT_TRUE(RunForOutput({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "sine=frequency=300:duration=60", "-ac", "1", "-c:a", "libmp3lame",
                              "-b:a", "192k", song.string()})
                    .Succeeded());
    stdfs::create_directories(m_tsy.Home() / "Music/Long");
    for (int i = 1; i <= kSongs; ++i)
    {
        const std::string n = std::to_string(i);
        // Each copy gets its own title, so the songs differ in their bytes and one song's content
        // under another's name would fail the later comparisons.
        ASSERT_TRUE(RunForOutput({"ffmpeg", "-v", "error", "-y", "-i", song.string(), "-c", "copy",
                                  "-metadata", "title=Long " + n, "-metadata", "album=Long",
                                  (m_tsy.Home() / "Music/Long" / ("Long " + n + ".mp3")).string()})
                        .Succeeded());
    }
    const stdfs::path cards = m_tsy.Home() / ".local/share/contacts";
    stdfs::create_directories(cards);
    for (int i = 1; i <= kCards; ++i)
    {
        // Counting from 1001 to 1060 keeps each number four digits long, so no person's name is
        // the beginning of another's.
        const std::string n = std::to_string(1000 + i);
        std::ofstream(cards / ("person-" + n + ".vcf"), std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:person-" << n << "\r\nFN:Person " << n
            << "\r\nN:" << n << ";Person;;;\r\nTEL;TYPE=CELL:+44 20 7946 " << n
            << "\r\nEND:VCARD\r\n";
    }
    // The fixed seed gives the same bytes on each run.
    std::mt19937_64 random(75);
    const stdfs::path camera = m_tsy.Volumes() / "internal/Camera";
    stdfs::create_directories(camera);
    for (int i = 1; i <= kPhoneFiles; ++i)
    {
        // Bytes that do not pack, so the cabinet takes its time over them.
        std::string bytes(kPhoneFileBytes, '\0');
        // Fills eight bytes at a time. The file size is a multiple of eight, so the last copy ends
        // exactly at the end of the string.
        for (std::size_t at = 0; at < bytes.size(); at += sizeof(std::uint64_t))
        {
            const std::uint64_t word = random();
            std::memcpy(bytes.data() + at, &word, sizeof word);
        }
        std::ofstream(camera / ("clip-" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
    }
}

// The three jobs share one running program and one phone, and each builds on what the last left:
// the songs synced first are among the files the backup must hold at the end.
TEST_P(PersonPullsThePhone, InEachJobAndFindsItWholeWhenRunAgain)
{
    const int companion = CompanionPort(m_tsy);
    ASSERT_NE(companion, 0) << m_tsy.Output();
    const stdfs::path phone = m_tsy.Volumes() / "internal";
    const stdfs::path music = m_tsy.Home() / "Music";
    const stdfs::path cards = m_tsy.Home() / ".local/share/contacts";

    const std::optional<Place> sync = ConnectWithTheInternalStorage(m_person);
    ASSERT_TRUE(sync) << m_person.Report() << m_tsy.Output();
    // The main window's id is taken once and used to the end, so after each pull the main window
    // has to come back under the same id for its buttons to be found.
    const std::string main = sync->window;
    const Match otherWindow = WindowOtherThan(main);
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found()) << m_person.Report();
    const Match syncButton = In(main, Enabled(Text("Sync")));
    // The box that tells of the cut job, looked at and closed; then the
    // window that stands in while no phone is connected.
    const auto toldOfTheCut = [&](const std::string& words, const std::string& shot)
    {
        const std::optional<Place> told = m_person.Find(Containing(words), 60s);
        if (!told)
        {
            return false;
        }
        m_person.Shot(shot);
        return m_person.ClickAway(In(told->window, Text("OK"))) &&
               m_person.Find(Text("No phone is connected"), 60s).has_value();
    };
    // The phone counts as back once the main window's Sync button is enabled again. Only then is
    // the volumes folder looked at for .internal.written-while-out, whose presence fails the step.
    const auto plugIn = [&]
    {
        return m_tsy.PlugThePhoneIn() && m_person.Find(syncButton, 120s).has_value() &&
               !stdfs::exists(m_tsy.Volumes() / ".internal.written-while-out");
    };

    // Music: every song, and the phone pulled out once a few are on it.
    const stdfs::path songs = phone / "mobile/tsy/wmp/Long";
    // Before the sync has made the folder, the iterator with an error code is already at its end
    // and the count is 0, so this can be polled from the start.
    const auto songsOnThePhone = [&]
    {
        std::error_code ec;
        return std::distance(stdfs::directory_iterator(songs, ec), stdfs::directory_iterator());
    };
    ASSERT_TRUE(m_person.Click(rows.Row("0"), rows.Selected("0"))) << m_person.Report();
    ASSERT_TRUE(m_person.Click(
        Text("All music"), [](const Place& p)
        { return p.kind == "control" && p.Is("text", "All music") && p.Is("checked", "1"); }))
        << m_person.Report();
    // Taken before the first sync, as the measure for both sides. Its keys start at the Music
    // folder, as in "Long/Long 1.mp3", while those of the phone's folder are just "Long 1.mp3",
    // hence the "Long/" put before them below.
    const std::map<std::string, std::string> pcMusic = Files(music);
    ASSERT_TRUE(m_person.Click(syncButton, otherWindow)) << m_person.Report();
    ASSERT_TRUE(WaitUntil([&] { return songsOnThePhone() >= 3; }, 120s)) << m_tsy.Output();
    ASSERT_TRUE(m_tsy.PullThePhoneOut()) << m_tsy.Output();
    EXPECT_LT(songsOnThePhone(), kSongs) << "the sync had ended before the phone went";
    EXPECT_TRUE(toldOfTheCut("so the sync stopped", "music-cut")) << m_person.Report();
    m_person.Shot("no-phone-after-music");
    ASSERT_TRUE(plugIn()) << m_person.Report() << m_tsy.Output();
    EXPECT_THAT(HalfWritten(phone), ::testing::IsEmpty());
    // Songs the cut kept off the phone are no failure here, but each one present must match the
    // PC's. A file with a name the PC does not have makes at() throw, which fails the test too.
    for (const auto& [name, bytes] : Files(songs))
    {
        EXPECT_EQ(bytes, pcMusic.at("Long/" + name)) << name << " is not whole";
    }
    ASSERT_TRUE(m_person.Click(syncButton, otherWindow)) << m_person.Report();
    ASSERT_TRUE(EndSync(m_person, m_places, main)) << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(Files(music), pcMusic) << "the PC's music changed";
    const std::map<std::string, std::string> synced = Files(songs);
    // The count and the bytes are needed together: the loop below would pass with songs missing,
    // and the count alone would pass with broken ones.
    EXPECT_EQ(synced.size(), static_cast<std::size_t>(kSongs));
    for (const auto& [name, bytes] : synced)
    {
        EXPECT_EQ(bytes, pcMusic.at("Long/" + name)) << name;
    }

    // Contacts alone: the phone pulled out while it is taking the 21st card.
    ASSERT_TRUE(rows.Tick(m_person, m_places, "0", [](const Place&) { return true; }));
    // Tick works both ways, so on a row that is already ticked it takes the tick off. The match
    // that accepts anything asks for no particular change on the page.
    ASSERT_TRUE(rows.Tick(m_person, m_places, "1", [](const Place&) { return true; }));
    ASSERT_TRUE(m_person.Click(rows.Row("4"), rows.Selected("4"))) << m_person.Report();
    ASSERT_TRUE(rows.Tick(m_person, m_places, "4", Enabled(Text("vCard folder"))))
        << m_person.Report();
    const std::multiset<std::string> book = BookPeople(cards);
    // Set before the click, so that it counts from the sync's first card: twenty AddRawContact
    // calls go through and the next is held. The pull then comes at a known card, whatever the
    // machine's speed.
    ASSERT_TRUE(CompanionAppService::ControlAt(companion,
                                               "fault?operation=AddRawContact&kind=hold&after=20"));
    ASSERT_TRUE(m_person.Click(syncButton, otherWindow)) << m_person.Report();
    ASSERT_TRUE(WaitUntil([&] { return HeldCalls(companion) == 1; }, 120s)) << m_tsy.Output();
    ASSERT_TRUE(m_tsy.PullThePhoneOut()) << m_tsy.Output();
    EXPECT_TRUE(toldOfTheCut("so the sync stopped", "contacts-cut")) << m_person.Report();
    // The companion is asked through its own port, which answers while the phone is out. Exactly
    // 20 means that the held card was not added.
    const std::multiset<std::string> taken = PhoneContacts(companion);
    EXPECT_EQ(taken.size(), 20u);
    // The sync runs both ways, so a cut one must not take the cards missing on the phone for
    // deletions and drop them from the book.
    EXPECT_EQ(BookPeople(cards), book) << "the PC's book changed";
    ASSERT_TRUE(plugIn()) << m_person.Report() << m_tsy.Output();
    EXPECT_THAT(HalfWritten(cards), ::testing::IsEmpty());
    ASSERT_TRUE(m_person.Click(syncButton, otherWindow)) << m_person.Report();
    ASSERT_TRUE(EndSync(m_person, m_places, main)) << m_person.Report() << m_tsy.Output();
    // The second run starts with 20 people already on the phone. Adding one of them again would
    // put the name in twice and make the two multisets unequal.
    EXPECT_EQ(PhoneContacts(companion), book) << "each card once on the phone";
    EXPECT_EQ(BookPeople(cards), book);

    // A backup: the phone pulled out while its first cabinet is written.
    const stdfs::path backups = m_tsy.Home() / "Documents/CorvanaTessaly/Back-up";
    const stdfs::path backup = backups / "Corvana RW512+Internal Storage";
    // Adds up the whole back-up tree rather than the finished backup's folder, so unfinished files
    // count wherever in it they are kept. It is 0 while the tree does not exist.
    const auto backedUpBytes = [&]
    {
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (const auto& entry : stdfs::recursive_directory_iterator(backups, ec))
        {
            bytes += entry.is_regular_file() ? entry.file_size() : 0;
        }
        return bytes;
    };
    const std::map<std::string, std::string> phoneFiles = Files(phone);
    const Match menu = In(main, Text("Menu"));
    ASSERT_TRUE(OpenFromMenu(m_person, menu, "Tools", "Backup and Restore...", otherWindow))
        << m_person.Report();
    // Any sight will do after this click, as the growing byte count below is what shows that the
    // backup is under way.
    ASSERT_TRUE(m_person.Click(Text("Back Up"), [](const Place&) { return true; }));
    ASSERT_TRUE(WaitUntil([&] { return backedUpBytes() > 2 * kPhoneFileBytes; }, 120s))
        << m_tsy.Output();
    ASSERT_TRUE(m_tsy.PullThePhoneOut()) << m_tsy.Output();
    EXPECT_TRUE(toldOfTheCut("so the backup stopped", "backup-cut")) << m_person.Report();
    // A folder under the final name would pass for a complete backup, so a cut run must not leave
    // one.
    EXPECT_FALSE(stdfs::exists(backup)) << "a backup of half the phone";
    EXPECT_THAT(HalfWritten(backups), ::testing::IsEmpty());
    ASSERT_TRUE(plugIn()) << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(Files(phone), phoneFiles) << "the backup changed the phone";
    ASSERT_TRUE(OpenFromMenu(m_person, menu, "Tools", "Backup and Restore...", otherWindow))
        << m_person.Report();
    // With no earlier backup left by the cut run, there is no question about replacing one, and
    // the click leads straight to the finished run.
    ASSERT_TRUE(m_person.Click(Text("Back Up"), Text("100% done - 0 s left"))) << m_person.Report();
    m_person.Shot("backup-again");
    ASSERT_TRUE(m_person.ClickAway(Text("OK"))) << m_person.Report();
    const stdfs::path extracted = m_root.Root() / "extracted";
    stdfs::create_directories(extracted);
    // A separate tool unpacks the cabinet, so the check does not rest on the program reading back
    // its own work. Only Backup1.cab is opened, so all the phone's files must be in that one.
    ASSERT_TRUE(
        RunForOutput({"gcab", "-x", "-C", extracted.string(), (backup / "Backup1.cab").string()})
            .Succeeded());
    EXPECT_EQ(Files(extracted), Files(phone)) << "the cabinet holds every file of the phone, whole";
}

// GoogleTest makes a new fixture for each value, so neither run sees the other's cut jobs.
INSTANTIATE_TEST_SUITE_P(Bare, PersonPullsThePhone, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonPullsThePhone,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
