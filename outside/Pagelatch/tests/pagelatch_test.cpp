#include "outside/Pagelatch/Pagelatch.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
TEST(Pagelatch, AnInstanceMakesNoThumbnail)
{
    corvana::testing::ScopedRoot root;
    const INT instance = NThumbnailPlugin_Create(nullptr);
    ASSERT_GT(instance, 0);
    EXPECT_EQ(NThumbnailPlugin_IsSupportFile(instance, 0, u"a.doc"), FALSE);
    EXPECT_EQ(NThumbnailPlugin_GetThumbStream(instance, 0, u"a.doc", 96, 96), nullptr);
    WCHAR path[260] = {u'x'};
    EXPECT_EQ(NThumbnailPlugin_GetThumbFile(instance, 0, u"a.doc", 0, 0, path), -1);
    EXPECT_EQ(path[0], 0);
    NThumbnailPlugin_Destroy(instance);
}

TEST(Pagelatch, StaleAndForeignInstancesAreRefused)
{
    corvana::testing::ScopedRoot root;
    const INT gone = NThumbnailPlugin_Create(nullptr);
    NThumbnailPlugin_Destroy(gone);
    const INT later = NThumbnailPlugin_Create(nullptr);
    EXPECT_NE(later, gone) << "an instance is never made twice";
    for (const INT instance : {gone, 0, -4, later + 1})
    {
        WCHAR path[260] = {u'x'};
        EXPECT_EQ(NThumbnailPlugin_GetThumbFile(instance, 0, u"a.doc", 0, 0, path), -1);
        EXPECT_EQ(path[0], u'x') << instance;
        NThumbnailPlugin_Destroy(instance);
    }
    NThumbnailPlugin_Destroy(later);
}
} // namespace
