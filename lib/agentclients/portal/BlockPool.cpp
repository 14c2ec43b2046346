/*
 * Hands out zeroed blocks from a linked list of chunks and tracks each one by a token in m_live,
 * not by its address. AllocateBlock walks the chunks with TakeSlot and grows the list when all are
 * full; the lookups go through Find, which expects the caller to hold m_lock. ReleaseBlock and
 * LetGo remove the map entry under the lock, then call Finish unlocked, because Finish takes the
 * same non-recursive mutex itself. A slot stays marked in use until Finish is done with it, so
 * neither the slot nor its chunk can be reused or freed before that.
 */
#include "lib/agentclients/portal/BlockPool.h"

#include "platform/base/debug_output.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Pixpost
{
PixpostBlockPool::PixpostBlockPool(std::size_t blockSize, std::uint32_t blocksPerChunk,
                                   void (*finish)(void* block))
    : m_nBlockSize(blockSize), m_nBlocksPerChunk(blocksPerChunk), m_pFinish(finish),
      m_pFirst(nullptr)
{
    // May be null when memory is short; AllocateBlock then finds no chunk and tries again to
    // create the first one.
    m_pFirst = NewChunk();
}

PixpostBlockPool::~PixpostBlockPool()
{
    while (m_pFirst)
    {
        Chunk* next = m_pFirst->next;
        FreeChunk(m_pFirst);
        m_pFirst = next;
    }
}

PixpostBlockPool::Chunk* PixpostBlockPool::NewChunk()
{
    auto* chunk = new (std::nothrow) Chunk;
    if (!chunk)
    {
        return nullptr;
    }
    // Slots stay aligned for the sessions they hold.
    const std::size_t header = sizeof(SlotHeader);
    // Rounds header plus block up to the strictest alignment. With an alignment of 16 and an
    // 8-byte header, a 100-byte block gives (8 + 100 + 15) / 16 * 16 = 112.
    const std::size_t slot = (header + m_nBlockSize + alignof(std::max_align_t) - 1) /
                             alignof(std::max_align_t) * alignof(std::max_align_t);
    chunk->slotSize = static_cast<std::uint32_t>(slot);
    chunk->slotCount = m_nBlocksPerChunk;
    chunk->byteSize = chunk->slotSize * chunk->slotCount;
    chunk->blockSize = static_cast<std::uint32_t>(m_nBlockSize);
    chunk->memory = static_cast<std::uint8_t*>(std::calloc(chunk->byteSize, 1));
    if (!chunk->memory)
    {
        delete chunk;
        return nullptr;
    }
    return chunk;
}

void PixpostBlockPool::FreeChunk(Chunk* chunk)
{
    platform::base::OutputDebugStringA("\r\nDelete MemoryChunk\r\n");
    std::free(chunk->memory);
    delete chunk;
}

// Takes the first free slot whose generation is behind the chunk's, else the first free one of the
// current generation. Slots start at 0 and the chunk at 1, so fresh slots win. Once all 20 have
// been used at generation 1 and slot 3 is freed, nothing older is free: the chunk moves to 2 and
// slot 3 is stamped 2. If slot 5 is freed next, its 1 is below 2 and it is taken without another
// step.
std::uint8_t* PixpostBlockPool::TakeSlot(Chunk* chunk)
{
    if (!chunk->memory || chunk->slotCount == 0)
    {
        return nullptr;
    }
    std::uint8_t* taken = nullptr;
    std::uint8_t* remembered = nullptr;
    for (std::uint32_t i = 0; i < chunk->slotCount && !taken; ++i)
    {
        std::uint8_t* slot = chunk->memory + static_cast<std::size_t>(i) * chunk->slotSize;
        const auto* header = reinterpret_cast<const SlotHeader*>(slot);
        if (header->inUse)
        {
            continue;
        }
        if (header->generation < chunk->generation)
        {
            taken = slot;
        }
        else if (!remembered)
        {
            remembered = slot;
        }
    }
    if (!taken && remembered)
    {
        ++chunk->generation;
        taken = remembered;
    }
    if (!taken)
    {
        return nullptr;
    }
    auto* header = reinterpret_cast<SlotHeader*>(taken);
    header->inUse = 1;
    header->generation = chunk->generation;
    ++chunk->inUse;
    // The zeroed chunk memory covers only a slot's first use; a reused slot still has its last
    // block's bytes.
    std::memset(taken + sizeof(SlotHeader), 0, chunk->blockSize);
    return taken;
}

void* PixpostBlockPool::AllocateBlock(void** handle)
{
    *handle = nullptr;
    std::lock_guard guard(m_lock);
    Chunk* last = nullptr;
    std::uint8_t* slot = nullptr;
    Chunk* owner = nullptr;
    for (Chunk* chunk = m_pFirst; chunk && !slot; chunk = chunk->next)
    {
        slot = TakeSlot(chunk);
        owner = chunk;
        last = chunk;
    }
    if (!slot)
    {
        Chunk* grown = NewChunk();
        if (!grown)
        {
            return nullptr;
        }
        // last is null only when the list was empty, and then the new chunk becomes the first.
        grown->previous = last;
        (last ? last->next : m_pFirst) = grown;
        slot = TakeSlot(grown);
        owner = grown;
    }
    // Tokens run 0x50000010, 0x50000020 and so on; they are map keys and must not be dereferenced.
    const std::uintptr_t token = m_nNextHandle;
    m_nNextHandle += 16;
    m_live.emplace(token, Live{owner, slot, reinterpret_cast<SlotHeader*>(slot)->generation});
    *handle = reinterpret_cast<void*>(token);
    return slot + sizeof(SlotHeader);
}

PixpostBlockPool::Live* PixpostBlockPool::Find(const void* handle)
{
    auto found = m_live.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == m_live.end() || found->second.released)
    {
        return nullptr;
    }
    const auto* header = reinterpret_cast<const SlotHeader*>(found->second.slot);
    return header->inUse && header->generation == found->second.generation ? &found->second
                                                                           : nullptr;
}

bool PixpostBlockPool::IsLiveBlock(const void* handle)
{
    std::lock_guard guard(m_lock);
    return Find(handle) != nullptr;
}

void* PixpostBlockPool::BlockOf(const void* handle)
{
    std::lock_guard guard(m_lock);
    const Live* live = Find(handle);
    return live ? live->slot + sizeof(SlotHeader) : nullptr;
}

bool PixpostBlockPool::ReleaseBlock(const void* handle)
{
    Live finished;
    {
        std::lock_guard guard(m_lock);
        Live* live = Find(handle);
        if (!live)
        {
            return false;
        }
        // A held block keeps its map entry so that LetGo can still find it. Find rejects it from
        // here on, so a second release returns false.
        if (live->holds > 0)
        {
            live->released = true;
            return true;
        }
        finished = *live;
        m_live.erase(reinterpret_cast<std::uintptr_t>(handle));
    }
    Finish(finished);
    return true;
}

void* PixpostBlockPool::HoldBlock(const void* handle)
{
    std::lock_guard guard(m_lock);
    Live* live = Find(handle);
    if (!live)
    {
        return nullptr;
    }
    ++live->holds;
    return live->slot + sizeof(SlotHeader);
}

void PixpostBlockPool::LetGo(const void* handle)
{
    Live finished;
    {
        std::lock_guard guard(m_lock);
        // Looks in the map directly because Find would hide a released entry. The condition also
        // does the decrement: with two holds on a released block, the first call leaves 1 and
        // returns, the second reaches 0 and finishes it.
        auto found = m_live.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_live.end() || found->second.holds == 0 || --found->second.holds > 0 ||
            !found->second.released)
        {
            return;
        }
        finished = found->second;
        m_live.erase(found);
    }
    Finish(finished);
}

void PixpostBlockPool::Finish(const Live& live)
{
    if (m_pFinish)
    {
        m_pFinish(live.slot + sizeof(SlotHeader));
    }
    std::lock_guard guard(m_lock);
    Chunk* chunk = live.chunk;
    reinterpret_cast<SlotHeader*>(live.slot)->inUse = 0;
    --chunk->inUse;
    // An empty chunk goes when the one before it has room.
    if (chunk->inUse == 0 && chunk != m_pFirst && chunk->previous &&
        chunk->previous->inUse < chunk->previous->slotCount)
    {
        chunk->previous->next = chunk->next;
        if (chunk->next)
        {
            chunk->next->previous = chunk->previous;
        }
        FreeChunk(chunk);
    }
}

std::size_t PixpostBlockPool::ChunkCount()
{
    std::lock_guard guard(m_lock);
    std::size_t count = 0;
    for (Chunk* chunk = m_pFirst; chunk; chunk = chunk->next)
    {
        ++count;
    }
    return count;
}
} // namespace Pixpost
