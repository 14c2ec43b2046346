// The demo's files as a person keeps them: TSY-simulated, started as
// scripts/run starts it, makes the demo's songs, pictures, video, vCards
// and the phone's podcasts in a new root; the person deletes some of them;
// a second start while the program runs only hands over to its window
// (it makes nothing and names no phone cable of its own), and a start
// after the program ended makes none of them again.

#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using corvana::testing::SpawnedProgram;

class DemoRoot : public ::testing::Test
{
protected:
    DemoRoot()
    {
        for (const char* folder : {"home", "tmp", "runtime"})
        {
            stdfs::create_directories(m_run / folder);
        }
        stdfs::permissions(m_run / "runtime", stdfs::perms::owner_all);
    }

    // TSY-simulated in the run root's environment, as scripts/run starts it.
    std::unique_ptr<SpawnedProgram> Start() const
    {
        const std::string home = Home().string();
        return std::make_unique<SpawnedProgram>(
            std::vector<std::string>{std::string(CORVANA_BUILD_DIR_PATH) + "/bin/TSY-simulated"},
            std::vector<std::string>{
                "QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0",
                "CORVANA_ROOT=" + m_run.string(), "HOME=" + home,
                "TMPDIR=" + (m_run / "tmp").string(),
                "XDG_RUNTIME_DIR=" + (m_run / "runtime").string(),
                "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
                "XDG_CACHE_HOME=" + home + "/.cache", "XDG_STATE_HOME=" + home + "/.local/state"});
    }
    // The lines a program writes until one begins with `start` (that one
    // included); nullopt when its output ends or stalls first.
    static std::optional<std::string> OutputUntil(SpawnedProgram& program, const std::string& start)
    {
        std::string said;
        while (const std::optional<std::string> line = program.ReadLine(240s))
        {
            said += *line + "\n";
            if (line->starts_with(start))
            {
                return said;
            }
        }
        return std::nullopt;
    }
    // Everything a program writes until it ends.
    static std::string WholeOutput(SpawnedProgram& program)
    {
        std::string said;
        while (const std::optional<std::string> line = program.ReadLine(120s))
        {
            said += *line + "\n";
        }
        return said;
    }

    stdfs::path Home() const { return m_run / "home"; }
    stdfs::path Phone() const { return m_run / "volumes/internal"; }

    corvana::testing::ScopedRoot m_root;
    const stdfs::path m_run = m_root.Root() / "run";
};

TEST_F(DemoRoot, MakesItsFilesOnceAndASecondStartOnlyHandsOver)
{
    const std::vector<stdfs::path> deleted = {Home() / "Music/Road/One.mp3",
                                              Home() / "Music/Playlists/Evening.xspf",
                                              Home() / "Pictures/Holiday/Beach.jpg",
                                              Home() / "Videos/Clips/Test.mp4",
                                              Home() / ".local/share/contacts/ada.vcf",
                                              Phone() / "Podcast/Harbour-1.mp3",
                                              Phone() / "Podcast/Harbour-2.mp3",
                                              Phone() / "mobile/podcast/Harbour Talk.tsy"};
    const std::vector<stdfs::path> kept = {
        Home() / "Music/Road/Two.mp3", Home() / "Pictures/Holiday/Hills.jpg",
        Home() / ".local/share/contacts/alan.vcf", Phone() / "Pictures/Camera/Shot.jpg"};

    const std::unique_ptr<SpawnedProgram> first = Start();
    ASSERT_TRUE(first->Started());
    // Its window is up once its phone's services are on the loopback.
    const std::optional<std::string> firstSaid = OutputUntil(*first, "phone services on");
    ASSERT_TRUE(firstSaid) << "the first start's window never came";
    EXPECT_NE(firstSaid->find("phone cable: kill -USR1"), std::string::npos) << *firstSaid;
    for (const std::vector<stdfs::path>* files : {&deleted, &kept})
    {
        for (const stdfs::path& file : *files)
        {
            ASSERT_TRUE(stdfs::exists(file)) << file << " was not made in the new root";
        }
    }
    for (const stdfs::path& file : deleted)
    {
        ASSERT_TRUE(stdfs::remove(file)) << file;
    }

    // A second start while the first runs hands over to its window and ends.
    const std::unique_ptr<SpawnedProgram> second = Start();
    ASSERT_TRUE(second->Started());
    const std::string secondSaid = WholeOutput(*second);
    EXPECT_EQ(second->Wait(60s), 0) << secondSaid;
    EXPECT_EQ(secondSaid.find("phone cable"), std::string::npos)
        << "a second start names a cable of a process that ends:\n"
        << secondSaid;
    EXPECT_EQ(secondSaid.find("services companion"), std::string::npos) << secondSaid;
    for (const stdfs::path& file : deleted)
    {
        EXPECT_FALSE(stdfs::exists(file)) << file << " was made again by the second start";
    }

    // The program ended, then started again: the person's deletions stay.
    first->Signal(SIGTERM);
    WholeOutput(*first);
    ASSERT_EQ(first->Wait(60s), 0);
    const std::unique_ptr<SpawnedProgram> again = Start();
    ASSERT_TRUE(again->Started());
    ASSERT_TRUE(OutputUntil(*again, "phone services on"))
        << "the start after the end never showed its window";
    for (const stdfs::path& file : deleted)
    {
        EXPECT_FALSE(stdfs::exists(file)) << file << " was made again at the next start";
    }
    for (const stdfs::path& file : kept)
    {
        EXPECT_TRUE(stdfs::exists(file)) << file;
    }
    again->Signal(SIGTERM);
    WholeOutput(*again);
    EXPECT_EQ(again->Wait(60s), 0);
}
} // namespace
