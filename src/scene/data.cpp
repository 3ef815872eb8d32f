// data.cpp - scene and run-setting globals, the record arena, lists and fatal errors.
#include "scene/data.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/mman.h>
#include <vector>

namespace korvel {

Object* myObjectList = nullptr;
Object* myLightList = nullptr;
NamedColor* myColorList = nullptr;
Display myDisplay;
Haze myHaze;
Color myBackGroundColor{0.0, 0.0, 0.0};
ViewPoint myViewPoint;
Vector Slab[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
int nPrims = 0;

int iAntialias = AA_NONE;
int adapt_dist = 20;
int iImageType = IMAGE_BMP;
int jitter = 0;
int iPQSize = 128;
int bunching = 4;
std::string inputFileName;
int iBounds[8][2] = {};

namespace {

// Bump allocator in chunks that start at 256 KiB and double up to 8 MiB (bigger requests
// get a chunk of their own). Chunks of 8 MiB and more are aligned to 2 MiB and offered to
// the kernel for huge pages: a million-primitive scene otherwise spends much of its
// reading time in page faults. Small scenes stay in small pages, where the kernel does not
// clear 2 MiB at the first touch.
class Arena {
public:
    void* allocate(std::size_t size, std::size_t align) {
        std::size_t offset = (used_ + align - 1) & ~(align - 1);
        if (chunks_.empty() || offset + size > capacity_) {
            const bool huge = size > nextChunk_ || nextChunk_ >= kChunk;
            const std::size_t capacity = !huge ? nextChunk_
                                         : size > kChunk ? (size + kHugePage - 1) / kHugePage * kHugePage
                                                         : kChunk;
            chunks_.emplace_back(
                static_cast<unsigned char*>(std::aligned_alloc(huge ? kHugePage : kPage, capacity)));
            if (!chunks_.back()) {
                chunks_.pop_back();
                throw std::bad_alloc();
            }
            if (huge) madvise(chunks_.back().get(), capacity, MADV_HUGEPAGE);
            if (nextChunk_ < kChunk) nextChunk_ *= 2;
            capacity_ = capacity;
            offset = 0;
        }
        used_ = offset + size;
        return chunks_.back().get() + offset;
    }

    void release() {
        chunks_.clear();
        used_ = 0;
        capacity_ = 0;
        nextChunk_ = kFirstChunk;
    }

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kFirstChunk = std::size_t{256} << 10;
    static constexpr std::size_t kChunk = std::size_t{8} << 20;
    std::vector<std::unique_ptr<unsigned char[], Free>> chunks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::size_t nextChunk_ = kFirstChunk;
};

Arena& arena() {
    static Arena instance;
    return instance;
}

void freeColorList() {
    while (myColorList) {
        NamedColor* next = myColorList->next;
        delete myColorList;
        myColorList = next;
    }
}

} // namespace

void* allocRecord(std::size_t size, std::size_t align) { return arena().allocate(size, align); }

void resetSceneState() {
    myObjectList = nullptr;
    myLightList = nullptr;
    freeColorList();
    myDisplay = Display{};
    myHaze = Haze{};
    myBackGroundColor = Color{0.0, 0.0, 0.0};
    myViewPoint = ViewPoint{};
    Slab[0] = {1.0, 0.0, 0.0};
    Slab[1] = {0.0, 1.0, 0.0};
    Slab[2] = {0.0, 0.0, 1.0};
    nPrims = 0;
    iAntialias = AA_NONE;
    adapt_dist = 20;
    iImageType = IMAGE_BMP;
    jitter = 0;
    iPQSize = 128;
    bunching = 4;
    inputFileName.clear();
    for (auto& range : iBounds) range[0] = range[1] = 0;
    arena().release();
}

void addToList(Object** head, Object* item) {
    item->next = *head;
    *head = item;
}

void addPrimitive(Object* element) {
    addToList(&myObjectList, element);
    ++nPrims;
}

int freeList(Object** head) {
    int count = 0;
    while (*head) {
        Object* first = *head;
        *head = first->next;
        first->next = nullptr;
        ++count;
    }
    return count;
}

void fatal(int status, std::string report, bool toStderr) {
    throw FatalError{status, std::move(report), toStderr};
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

} // namespace korvel
