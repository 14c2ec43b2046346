#pragma once

// One fuzz target per frame decoder. Built with libFuzzer (clang) each file
// is its own fuzzer; otherwise the targets register themselves and a
// bounded random-input test runs them all under the sanitizers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyxfuzz
{
using Target = void (*)(const std::uint8_t* data, std::size_t size);

struct Registered
{
    const char* name;
    Target target;
};

inline std::vector<Registered>& Targets()
{
    static std::vector<Registered> targets;
    return targets;
}

struct Registrar
{
    Registrar(const char* name, Target target) { Targets().push_back({name, target}); }
};
} // namespace vyxfuzz

#ifdef CORVANA_LIBFUZZER
#define VYX_FUZZ_TARGET(name)                                                                      \
    static void name(const std::uint8_t* data, std::size_t size);                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)              \
    {                                                                                              \
        name(data, size);                                                                          \
        return 0;                                                                                  \
    }                                                                                              \
    static void name(const std::uint8_t* data, std::size_t size)
#else
#define VYX_FUZZ_TARGET(name)                                                                      \
    static void name(const std::uint8_t* data, std::size_t size);                                  \
    static vyxfuzz::Registrar name##_registrar(#name, name);                                       \
    static void name(const std::uint8_t* data, std::size_t size)
#endif
