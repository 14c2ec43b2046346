#pragma once

// The sub-folder depth of the thumbnail cache: "DUdazoVodiv.ini" in the
// program folder, [Thumbnail] CacheDepth, 1 to 5; 2 when absent or out of
// range.
int ReadCacheDepth();
