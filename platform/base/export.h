#pragma once

// Marks a function a deliverable exports by name. Everything else in a
// shared object stays hidden, so its export table holds only its interface.
// The visibility is a standard attribute, so a function whose result its
// callers must use is `CORVANA_EXPORT [[nodiscard]]` for GCC and clang alike.
#define CORVANA_EXPORT extern "C" [[gnu::visibility("default")]]

// For classes whose vtables or members must be visible to other modules.
#define CORVANA_VISIBLE __attribute__((visibility("default")))

// The platform libraries hide their symbols by default. A public header of
// the platform wraps its declarations (after its includes) in these, so its
// classes, functions and vtables are the libraries' export table; whatever
// the modules keep in their internal headers stays inside.
#define CORVANA_PLATFORM_API_BEGIN _Pragma("GCC visibility push(default)")
#define CORVANA_PLATFORM_API_END _Pragma("GCC visibility pop")
// Marks a public header's `detail` namespace: what the modules share among
// themselves stays out of the export table.
#define CORVANA_PLATFORM_INTERNAL __attribute__((visibility("hidden")))
