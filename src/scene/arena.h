// arena.h - storage of scene records, and the big-chunk allocation it shares with the
// hierarchy build.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace korvel {

// Every element, vertex array and node is carved from one arena that lives until
// resetSceneState(): a big mesh then costs no per-record allocator overhead. Records
// must be trivially destructible; they are never destroyed one by one.
void* allocRecord(std::size_t size, std::size_t align);
// Releases every record at once, those of ThreadRecords included.
void releaseRecords();

// While it lives, the records the calling thread makes come from chunks of its own, so
// threads that make records side by side (the readers of a big scene file) take no lock
// and share no chunk. When it ends, its chunks join the common ones: their records live on
// until releaseRecords(), like every other. Construct and destroy it on the same thread.
class ThreadRecords {
public:
    ThreadRecords();
    ~ThreadRecords();
    ThreadRecords(const ThreadRecords&) = delete;
    ThreadRecords& operator=(const ThreadRecords&) = delete;

private:
    void* arena_; /**< this thread's arena */
    void* outer_; /**< the arena the thread took from before */
};

template <class T>
T* newRecord() {
    static_assert(std::is_trivially_destructible_v<T>, "scene records are never destroyed");
    return new (allocRecord(sizeof(T), alignof(T))) T();
}

template <class T>
T* newRecordArray(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T>, "scene records are never destroyed");
    T* first = static_cast<T*>(allocRecord(sizeof(T) * count, alignof(T)));
    for (std::size_t i = 0; i < count; ++i) new (first + i) T();
    return first;
}

// Uninitialised memory of at least `bytes`, released with std::free, aligned to a page and
// rounded up to whole pages. From 8 MiB on it is aligned to 2 MiB, rounded up to 2 MiB and offered to the kernel for huge
// pages: a million-primitive scene otherwise spends much of its time faulting in small
// pages one by one. Smaller blocks stay in small pages, where the kernel does not clear
// 2 MiB at the first touch. Null when the memory cannot be had.
void* allocChunk(std::size_t bytes);
// What allocChunk(bytes) really hands out.
std::size_t chunkCapacity(std::size_t bytes);

} // namespace korvel
