#pragma once

// An object with a body to run. It starts no system thread: a subclass that
// needs one starts it and calls Run from it, or has Run called directly on
// the caller's thread. Subclasses are never destroyed through a CThread
// pointer, hence the protected destructor.

class CThread
{
public:
    virtual void Run() = 0;

protected:
    CThread() = default;
    ~CThread() = default;
};
