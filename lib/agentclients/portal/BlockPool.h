#pragma once

// The process-wide pool the sessions live in: fixed-size blocks in chunks of
// 20 slots, each slot an 8-byte header {in use, generation} and the block.
// A freed slot is reused late (slots never used go first, then free slots of
// an older generation; only when none is left does the chunk's generation
// move on), and a chunk that empties is freed when the one before it has
// room. Guarantees: a handle names a slot and the generation the slot had
// when it was handed out, as a token that is never given out twice, so a
// stale handle never validates, not even as the session that took its slot
// later; any other value is simply not live. A block can be held for the
// length of a call: a release meanwhile makes its handle stale at once, but
// the block is finished (the pool's finish step, the destructor of what it
// holds) and its slot freed only when the last hold lets go. Every
// operation holds the pool's lock; the finish step runs outside it. Cost: a
// validation is one hash look-up.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Pixpost
{
class PixpostBlockPool
{
public:
    explicit PixpostBlockPool(std::size_t blockSize, std::uint32_t blocksPerChunk = 20,
                              void (*finish)(void* block) = nullptr);
    ~PixpostBlockPool();
    PixpostBlockPool(const PixpostBlockPool&) = delete;
    PixpostBlockPool& operator=(const PixpostBlockPool&) = delete;

    // A zero-filled block and its handle, or null when memory runs out.
    void* AllocateBlock(void** handle);
    bool IsLiveBlock(const void* handle);
    // The block of a live handle, or null.
    void* BlockOf(const void* handle);
    bool ReleaseBlock(const void* handle);
    // The block of a live handle with one more hold on it, or null; each
    // hold ends with LetGo.
    void* HoldBlock(const void* handle);
    void LetGo(const void* handle);
    std::size_t ChunkCount();

private:
    struct Chunk
    {
        Chunk* previous = nullptr;
        std::uint32_t slotSize = 0;
        std::uint32_t generation = 1;
        std::uint32_t inUse = 0;
        std::uint32_t byteSize = 0;
        std::uint32_t slotCount = 0;
        std::uint8_t* memory = nullptr;
        std::uint32_t blockSize = 0;
        Chunk* next = nullptr;
    };
    struct SlotHeader
    {
        std::uint32_t inUse;
        std::uint32_t generation;
    };
    struct Live
    {
        Chunk* chunk = nullptr;
        std::uint8_t* slot = nullptr;
        std::uint32_t generation = 0;
        std::uint32_t holds = 0;
        bool released = false; // stale, finished when the last hold lets go
    };

    Chunk* NewChunk();
    void FreeChunk(Chunk* chunk);
    std::uint8_t* TakeSlot(Chunk* chunk);
    // The live slot of a handle, or null (also once released).
    Live* Find(const void* handle);
    // Runs the finish step on a block no longer live, then frees its slot.
    void Finish(const Live& live);

    std::mutex m_lock;
    std::size_t m_nBlockSize;
    std::uint32_t m_nBlocksPerChunk;
    void (*m_pFinish)(void* block);
    Chunk* m_pFirst;
    std::unordered_map<std::uintptr_t, Live> m_live;
    std::uintptr_t m_nNextHandle = 0x50000010;
};
} // namespace Pixpost
