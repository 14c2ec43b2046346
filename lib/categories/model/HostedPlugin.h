#pragma once

// The playlist plug-in that a tree's root hosts, as the tree's own
// operations reach it: the session's plug-in hosting loads the plug-in,
// gives it to the root and does the rest of the work with it; the tree
// only ends it, passes parameter 10 on and tells it of paths that changed.

#include <string_view>

class IHostedPlugin
{
public:
    virtual ~IHostedPlugin() = default;
    // Ends the plug-in's instance and unloads the library; later calls do nothing.
    virtual void Unload() = 0;
    // True once after the plug-in threw and was unloaded.
    virtual bool TakeFault() = 0;
    // The plug-in's parameter 9, "1" or "0"; false when it refuses.
    virtual bool SetFlag(bool on) = 0;
    // Every entry of the old path now names the new one.
    virtual bool UpdateItem(std::u16string_view oldPath, std::u16string_view newPath) = 0;
};
