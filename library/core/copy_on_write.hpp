#pragma once

// Copy-on-write through a shared handle: a value that clones and snapshots
// share is written in place only by the one handle left holding it, and
// copied first while another holds it too.

#include <atomic>
#include <memory>

namespace zadezozad::core {

// Whether `handle` is the only one holding what it points at, so that it may
// be written in place. The count is read relaxed, and a reader on another
// thread may let its handle go just before: on a yes, the fence orders every
// read that thread made of the value before the write that follows.
template <class T>
bool sole_holder(const std::shared_ptr<T>& handle) {
    if (handle.use_count() != 1) return false;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model fences. Taking and dropping a handle is
    // an acquire-release change of the same count, which gives the same order
    // and which it sees.
    { const std::shared_ptr<T> probe = handle; }
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
    return true;
}

// The value behind `handle` (never empty), made the caller's alone to write:
// copied first while another handle shares it.
template <class T>
T& owned(std::shared_ptr<T>& handle) {
    if (!sole_holder(handle)) handle = std::make_shared<T>(*handle);
    return *handle;
}

}  // namespace zadezozad::core
