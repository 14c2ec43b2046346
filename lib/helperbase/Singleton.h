#pragma once

// Publishes the one live instance of T through a static pointer, from the
// start of T's construction to the end of its destruction. The owner
// creates and destroys the object; CSingleton never does. The pointer is
// plain: it is set and cleared while no other thread uses the object.

template <class T>
class CSingleton
{
public:
    static T* GetInstance() { return static_cast<T*>(s_pInstance); }

protected:
    CSingleton() { s_pInstance = this; }
    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;

    virtual ~CSingleton()
    {
        if (s_pInstance == this)
        {
            s_pInstance = nullptr;
        }
    }

private:
    // Kept as the base so that it is never cast while T is only partly built.
    static inline CSingleton* s_pInstance = nullptr;
};
