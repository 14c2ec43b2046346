#pragma once

// The store's debug trace: each traced operation sends its line (as
// "CPimManagement::OpenPimDatabase.[ENTER]") to a trace receiver when one
// is listening. The receiver is a datagram socket named "Receiver" in the
// session's runtime folder, in place of a window of that title; a line is
// one datagram of narrow text without its terminator.
//
// Sending never blocks: a receiver that lags loses lines. When no receiver
// is there, the sender looks again at most once a second and costs nothing
// in between.

// True when the line was handed to a receiver.
bool SendTrace(const char* text);
