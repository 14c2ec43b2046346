#pragma once

// The program's run: "Orchardfeed <kind>" applies the exchange file of
// that kind and deletes it once its changes are applied. The exit code:
constexpr int kExitDone = 0;   // applied, no file to apply, or a sync is running (file kept)
constexpr int kExitFailed = 1; // the changes could not all be applied (file kept)
constexpr int kExitUsage = 2;  // the command line is not exactly one kind word

int OrchardfeedMain(int argc, char** argv);
