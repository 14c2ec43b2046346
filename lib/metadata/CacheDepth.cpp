#include "lib/metadata/CacheDepth.h"

#include "platform/config/profile.h"
#include "platform/fs/paths.h"

int ReadCacheDepth()
{
    const std::string file = (platform::fs::ProgramFolder() / "DUdazoVodiv.ini").string();
    const auto depth = static_cast<int>(
        platform::config::GetPrivateProfileInt("Thumbnail", "CacheDepth", 2, file.c_str()));
    return depth >= 1 && depth <= 5 ? depth : 2;
}
