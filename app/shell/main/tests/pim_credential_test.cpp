// The PIM store is opened with the credential of the application settings:
// a store of the test's own, registered in place of Planwell's, keeps what
// it was opened with.

#include "app/shell/main/PlanwellWrapper.h"
#include "platform/base/text.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace
{
using Opened = void (*)(std::u16string*, std::u16string*);

// Each case is one Init and Close of the wrapper, after which the recording module is asked for
// the user and password it was opened with. The module has to be registered before the first Init.
TEST(PimStore, IsOpenedWithTheConfiguredCredential)
{
    corvana::testing::ScopedRoot root;
    HMODULE store =
        platform::module::LoadLibrary((std::filesystem::path(CORVANA_TEST_MODULE_DIR) /
                                       "tsy_recording_pim_store" / "RecordingPimStore.so")
                                          .string());
    ASSERT_NE(store, nullptr) << platform::module::GetLastLoadError();
    const auto registerServer =
        platform::module::GetProc<HRESULT (*)()>(store, "DllRegisterServer");
    const auto opened = platform::module::GetProc<Opened>(store, "RecordingPimStore_Opened");
    // The && stops at the first failure, so registration runs only once both functions were found,
    // and the lambda below never calls a null pointer.
    ASSERT_TRUE(registerServer && opened && SUCCEEDED(registerServer()));
    CPlanwellWrapper* wrapper = CPlanwellWrapper::GetInstance();
    const auto openedWith = [&](const char* setting)
    {
        const std::filesystem::path data(platform::base::Utf16ToUtf8(wrapper->DataFolder()));
        // Null writes no file at all; any other text replaces the whole file of an earlier call.
        if (setting != nullptr)
        {
            // The stream is a temporary, flushed and closed at the end of this statement, so the
            // file is complete before Init runs.
            std::ofstream(data / "Application.config")
                << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration><userSettings>"
                   "<Halden.TSY.Infrastructure.ApplicationSettings>"
                   "<setting name=\"PimDbCredential\" serializeAs=\"String\"><value>"
                << setting
                << "</value></setting></Halden.TSY.Infrastructure.ApplicationSettings>"
                   "</userSettings></configuration>\n";
        }
        EXPECT_TRUE(wrapper->Init());
        wrapper->Close();
        std::u16string user;
        std::u16string password;
        opened(&user, &password);
        EXPECT_EQ(user, password) << "one credential for both";
        return platform::base::Utf16ToUtf8(user);
    };
    // This call has to come first: the later ones leave an Application.config behind, and the
    // check below would then fail.
    EXPECT_EQ(openedWith(nullptr), "613");
    // A first start writes no settings of its own before the profile manager.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::path(platform::base::Utf16ToUtf8(wrapper->DataFolder())) /
        "Application.config"));
    EXPECT_EQ(openedWith("s3cret & more"), "s3cret & more");
    // The wrapper is the same instance as before, so this also shows that the previous credential
    // is not kept.
    EXPECT_EQ(openedWith(""), "613");
}
} // namespace
