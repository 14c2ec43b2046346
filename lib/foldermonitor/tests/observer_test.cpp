// inotifywait, an independent observer, watches the same tree while a run of
// operations happens in it; what it saw, put into the monitor's terms, is
// what the monitor told.

#include "lib/foldermonitor/tests/deskward_fixture.h"
#include "testing/child_process.h"

#include <sys/stat.h>

namespace deskward_testing
{
namespace
{
using corvana::testing::SpawnedProgram;

constexpr const char* kInotifywait = "/usr/bin/inotifywait";

struct Seen
{
    std::string events; // "MOVED_FROM,ISDIR"
    std::string path;   // below the test's root
};

bool Has(const std::string& events, const std::string& event)
{
    return ("," + events + ",").find("," + event + ",") != std::string::npos;
}

// inotifywait's lines in the monitor's terms: the halves of a rename make
// one record, a lone half a removal or an addition.
std::vector<Change> AsChanges(const std::vector<Seen>& seen)
{
    std::vector<Change> changes;
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        const Seen& s = seen[i];
        const int isDirectory = Has(s.events, "ISDIR") ? 1 : 0;
        if (Has(s.events, "MOVED_FROM"))
        {
            if (i + 1 < seen.size() && Has(seen[i + 1].events, "MOVED_TO"))
            {
                changes.push_back({4, isDirectory, 1, seen[i + 1].path, s.path});
                ++i;
            }
            else
            {
                changes.push_back({2, 0, 1, s.path, ""});
            }
        }
        else if (Has(s.events, "MOVED_TO") || Has(s.events, "CREATE"))
        {
            changes.push_back({1, isDirectory, 1, s.path, ""});
        }
        else if (Has(s.events, "DELETE"))
        {
            changes.push_back({2, 0, 1, s.path, ""});
        }
        else if (Has(s.events, "MODIFY") || Has(s.events, "ATTRIB"))
        {
            changes.push_back({3, isDirectory, 1, s.path, ""});
        }
    }
    return changes;
}

TEST_F(DeskwardTest, InotifywaitSeesWhatTheMonitorTells)
{
    struct stat info
    {
    };
    ASSERT_EQ(stat(kInotifywait, &info), 0) << "inotify-tools is not installed";
    stdfs::create_directories(Watched() / "music");
    stdfs::create_directories(Watched() / "videos");
    WriteFile(Outside() / "c.mp3");

    SpawnedProgram observer({kInotifywait, "-m", "-r", "-q", "-e",
                             "create,delete,modify,attrib,move", "--format", "%e|%w%f",
                             Watched().string()});
    ASSERT_TRUE(observer.Started());
    // It says on its error output when its watches stand; its first event
    // says it on the output we read.
    const stdfs::path probe = Watched() / "probe";
    std::optional<std::string> first;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!first && std::chrono::steady_clock::now() < deadline)
    {
        WriteFile(probe, "x");
        first = observer.ReadLine(50ms);
    }
    ASSERT_TRUE(first);
    stdfs::remove(probe);
    while (std::optional<std::string> line = observer.ReadLine(2s))
    {
        if (*line == "DELETE|" + probe.string())
        {
            break;
        }
    }
    ASSERT_EQ(AddRoot(Watched()), S_OK);

    const stdfs::path w = Watched();
    WriteFile(w / "music" / "a.mp3");
    WriteFile(w / "music" / "a.mp3", "data");
    stdfs::permissions(w / "music" / "a.mp3", stdfs::perms::owner_read | stdfs::perms::owner_write);
    stdfs::rename(w / "music" / "a.mp3", w / "music" / "b.mp3");
    stdfs::rename(w / "music" / "b.mp3", w / "videos" / "b.mp3");
    stdfs::rename(w / "videos" / "b.mp3", Outside() / "b.mp3");
    // A folder gone before its creation is handled would be no folder any
    // more, and its name passes no filter: it stays until told.
    stdfs::create_directory(w / "empty");
    std::vector<Change> told = TakeUntil("watched/empty", DESKWARD_ADDED);
    stdfs::remove(w / "empty");
    stdfs::rename(Outside() / "c.mp3", w / "music" / "c.mp3");
    stdfs::remove(w / "music" / "c.mp3");
    stdfs::rename(w / "videos", w / "clips");
    WriteFile(w / "clips" / "d.mp3");
    const std::vector<Change> rest = TakeUntilMarker();
    told.insert(told.end(), rest.begin(), rest.end());

    std::vector<Seen> seen;
    const std::string marker = "marker-" + std::to_string(m_markers);
    while (std::optional<std::string> line = observer.ReadLine())
    {
        const std::size_t bar = line->find('|');
        ASSERT_NE(bar, std::string::npos) << *line;
        const std::string path = Relative(stdfs::path(line->substr(bar + 1)));
        if (path == Relative(w / marker))
        {
            break;
        }
        seen.push_back({line->substr(0, bar), path});
    }
    EXPECT_EQ(AsChanges(seen), told);
    EXPECT_EQ(told.size(), 12u);
}
} // namespace
} // namespace deskward_testing
