#pragma once

// The base of the tests whose code logs into the recording logging library.
// A process binds its logging library once, at the first line any code logs,
// and the cases run shuffled: so the recording library is bound before the
// first case, from a program folder of its own, whatever case comes first.

#include "app/settings/SyncMgtLogger.h"
#include "testing/scoped_root.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class RecordingLoggerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        corvana::testing::ScopedRoot root(true);
        const std::filesystem::path modules(CORVANA_TEST_MODULE_DIR);
        std::filesystem::copy_file(modules / "recording_ledgerline" / "Ledgerline.so",
                                   root.ProgramFolder() / "Ledgerline.so");
        ASSERT_NE(GetSyncMgtLogger(), nullptr);
    }
};

inline ::testing::Environment* const g_recordingLogger =
    ::testing::AddGlobalTestEnvironment(new RecordingLoggerEnvironment);

class LoggedTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_lines = LoggedLines();
        ASSERT_NE(m_lines, nullptr);
        m_linesBefore = m_lines->size();
    }
    std::vector<std::u16string> Logged() const
    {
        return {m_lines->begin() + static_cast<std::ptrdiff_t>(m_linesBefore), m_lines->end()};
    }

    corvana::testing::ScopedRoot m_root{true};
    const std::vector<std::u16string>* m_lines = nullptr;
    std::size_t m_linesBefore = 0;

private:
    static const std::vector<std::u16string>* LoggedLines()
    {
        Dl_info info;
        Ledgerline::ILogger* logger = GetSyncMgtLogger();
        if (!logger || !dladdr(logger, &info) || !info.dli_fname)
        {
            return nullptr;
        }
        void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        using Lines = const std::vector<std::u16string>* (*)();
        auto lines = library ? reinterpret_cast<Lines>(dlsym(library, "RecordingLedgerline_Lines"))
                             : nullptr;
        return lines ? lines() : nullptr;
    }
};
