#pragma once

// Marks a function a deliverable exports by name. Everything else in a
// shared object stays hidden, so its export table holds only its interface.
#define CORVANA_EXPORT extern "C" __attribute__((visibility("default")))

// For classes whose vtables or members must be visible to other modules.
#define CORVANA_VISIBLE __attribute__((visibility("default")))
