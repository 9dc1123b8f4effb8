#include "feed/row_pool.hpp"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "feed/pages.hpp"

namespace norvane::feed {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t round_up(std::size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
}

// A slot holds a row with shared_ptr's count block beside it (two counts and the block's own
// table: two words in the libraries this builds with; a library needing more gets heap blocks).
// A chunk starts at a multiple of its size, so a freed row finds its chunk by its address.
constexpr std::size_t kSlotBytes = round_up(sizeof(MessageRow) + 2 * sizeof(void*));
// Large enough that mapping a chunk is rare (about 900 rows each), small enough that the last,
// partly filled one costs little: only its touched pages count.
constexpr std::size_t kChunkBytes = 256 * 1024;

struct Chunk {
    // In the list of chunks with a free slot.
    Chunk* prev = nullptr;
    Chunk* next = nullptr;
    bool listed = false;
    // Freed blocks, each holding the next one's address in its first word.
    void* freed = nullptr;
    std::size_t carved = 0;  // slots handed out at least once
    std::size_t used = 0;
};

constexpr std::size_t kHeaderBytes = round_up(sizeof(Chunk));
constexpr std::size_t kSlots = (kChunkBytes - kHeaderBytes) / kSlotBytes;

class Pool {
public:
    void* take() {
        std::lock_guard lock(mutex_);
        Chunk* c = room_;
        if (!c) {
            void* pages = map_aligned_pages(kChunkBytes);
            if (!pages) throw std::bad_alloc();
            c = new (pages) Chunk;
            link(c);
            ++chunks_;
        }
        void* block;
        if (c->freed) {
            block = c->freed;
            std::memcpy(&c->freed, block, sizeof(void*));
        } else {
            block = reinterpret_cast<std::byte*>(c) + kHeaderBytes + c->carved++ * kSlotBytes;
        }
        ++c->used;
        ++rows_;
        if (!c->freed && c->carved == kSlots) unlink(c);
        return block;
    }

    void give(void* block) noexcept {
        auto* c = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1));
        std::lock_guard lock(mutex_);
        --rows_;
        if (--c->used == 0) {
            if (c->listed) unlink(c);
            unmap_pages(c, kChunkBytes);
            --chunks_;
            return;
        }
        std::memcpy(block, &c->freed, sizeof(void*));
        c->freed = block;
        if (!c->listed) link(c);
    }

    RowPoolUse use() {
        std::lock_guard lock(mutex_);
        return {rows_, chunks_ * kChunkBytes};
    }

private:
    void link(Chunk* c) {
        c->prev = nullptr;
        c->next = room_;
        if (room_) room_->prev = c;
        room_ = c;
        c->listed = true;
    }
    void unlink(Chunk* c) {
        if (c->prev) c->prev->next = c->next;
        if (c->next) c->next->prev = c->prev;
        if (room_ == c) room_ = c->next;
        c->prev = c->next = nullptr;
        c->listed = false;
    }

    std::mutex mutex_;
    Chunk* room_ = nullptr;
    std::size_t chunks_ = 0;
    std::size_t rows_ = 0;
};

// Never destroyed: rows may still be dropped while the program's statics go.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// Gives shared_ptr's one block (count and row) a pool slot; anything else it might ask for
// comes from the heap.
template <class T>
struct RowAllocator {
    using value_type = T;
    static constexpr bool pooled = sizeof(T) <= kSlotBytes && alignof(T) <= kAlign;

    RowAllocator() = default;
    template <class U>
    RowAllocator(const RowAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (pooled && n == 1) return static_cast<T*>(pool().take());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (pooled && n == 1)
            pool().give(p);
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const RowAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace

SharedRow share_row(MessageRow row) {
    return std::allocate_shared<const MessageRow>(RowAllocator<MessageRow>{}, std::move(row));
}

RowPoolUse row_pool_use() {
    return pool().use();
}

}  // namespace norvane::feed
