#pragma once

#include <new>

#include <pthread.h>

#include "foundation/OutOfMemory.h"

namespace VELMORA {

// One T per thread, made on the thread's first Get and destroyed when the
// thread ends. A thread_local object would do the same, but the C library
// registers its destructor with an allocation and ends the process when that
// fails; here the key is made once, and a thread pays only for its object.
// Meant to be a function-local static.
template <typename T>
class ThreadSlot {
public:
    ThreadSlot() : ready_(pthread_key_create(&key_, Destroy) == 0) {}
    // The destructor runs at exit on the main thread, whose object the key
    // never destroys. The key itself stays: threads that end after it (a
    // pool stopped later at exit) still destroy theirs.
    ~ThreadSlot()
    {
        if (!ready_)
            return;
        Destroy(pthread_getspecific(key_));
        pthread_setspecific(key_, nullptr);
    }
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    // This thread's object; null (and noted) when memory for it ran out.
    T* Get()
    {
        if (!ready_)
            return nullptr;
        T* object = static_cast<T*>(pthread_getspecific(key_));
        if (object)
            return object;
        object = new (std::nothrow) T();
        if (object && pthread_setspecific(key_, object) != 0) {
            delete object;
            object = nullptr;
        }
        if (!object)
            NoteOutOfMemory();
        return object;
    }

    // This thread's object, or `fallback` when it could not be made.
    T& GetOr(T& fallback)
    {
        T* object = Get();
        return object ? *object : fallback;
    }

private:
    static void Destroy(void* object) { delete static_cast<T*>(object); }

    pthread_key_t key_{};
    const bool ready_;
};

} // namespace VELMORA
