#pragma once

// For the category library's benchmarks: its exports bound by name from
// the library loaded as a caller loads it, and the benchmark's own tree
// (temporary files, settings, a program folder of its own; the PC file
// plug-in is found beside the benchmark program).

#include "lib/categories/Shelver.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

namespace shelver_bench
{
inline HMODULE Module()
{
    static HMODULE module = platform::module::LoadLibrary(u"Shelver.dll");
    return module;
}

template <typename Function>
Function Bind(const char* name)
{
    return platform::module::GetProc<Function>(Module(), name);
}

inline corvana::testing::ScopedRoot& Root()
{
    static corvana::testing::ScopedRoot root(true);
    return root;
}
} // namespace shelver_bench

#define SHELVER_BENCH_EXPORT(name)                                                                 \
    const auto name = shelver_bench::Bind<decltype(&NShelver_##name)>("NShelver_" #name)
