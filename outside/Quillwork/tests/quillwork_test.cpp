/*
 * Drives the exported logging functions end to end and compares the whole log file with the
 * expected text. The configuration has to be on disk before the first call, because log4cxx reads
 * it then and not again. A table of calls then runs in order, and since the file is compared as
 * one string, a missing, extra or reordered line fails the test.
 */
#include "outside/Quillwork/Quillwork.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{
struct LevelCall
{
    // The levels' functions share one signature, so the Debug alias holds a function of any level.
    PFN_Quillwork_Debug call;
    const char16_t* tag;
    const char16_t* text;
};

// log4cxx is configured once per process, so the whole table runs in one test.
TEST(QuillworkTest, LogsEachLevelUnderTheTagsLogger)
{
    corvana::testing::ScopedRoot root(true);
    const std::filesystem::path log = root.Root() / "quill.log";
    const std::filesystem::path config = root.ProgramFolder() / "Quillwork.properties";
    // The root logger lets DEBUG and above through, while Quiet starts at ERROR, which gives the
    // table a call that must be dropped.
    std::ofstream(config) << "log4j.rootLogger=DEBUG, file\n"
                             "log4j.logger.Quiet=ERROR\n"
                             "log4j.appender.file=org.apache.log4j.FileAppender\n"
                             "log4j.appender.file.File="
                          << log.string()
                          << "\n"
                             "log4j.appender.file.Encoding=UTF-8\n"
                             "log4j.appender.file.layout=org.apache.log4j.PatternLayout\n"
                             "log4j.appender.file.layout.ConversionPattern=%p|%c|%m%n\n";

    for (const LevelCall& c : {LevelCall{Quillwork_Debug, u"Sync", u"debug 100%"},
                               LevelCall{Quillwork_Info, u"Sync", u"caf\u00E9"},
                               LevelCall{Quillwork_Warn, u"Device", u"warn"},
                               LevelCall{Quillwork_Error, nullptr, u"error"},
                               LevelCall{Quillwork_Fatal, u"Sync", u"fatal"},
                               LevelCall{Quillwork_Log, u"Sync", u"plain"},
                               LevelCall{Quillwork_Warn, u"Quiet", u"below the logger's level"},
                               LevelCall{Quillwork_Error, u"Sync", nullptr}})
    {
        c.call(c.tag, c.text);
    }

    std::ifstream in(log);
    std::stringstream lines;
    lines << in.rdbuf();
    // Eight calls leave six lines: the WARN under Quiet and the null text write nothing. The null
    // tag comes out as General, and U+00E9 as the UTF-8 bytes C3 A9.
    EXPECT_EQ(lines.str(), "DEBUG|Sync|debug 100%\n"
                           "INFO|Sync|caf\xC3\xA9\n"
                           "WARN|Device|warn\n"
                           "ERROR|General|error\n"
                           "FATAL|Sync|fatal\n"
                           "INFO|Sync|plain\n");
}
} // namespace
