/*
 * Provides an array over std::vector and a doubly linked list of individually allocated nodes,
 * both behind MFC's method names. Array calls turn int indexes into checked vector accesses, so
 * growth can move the elements. List calls turn a POSITION back into the node it points to, and
 * removals end in one unlinking step that keeps head, tail and count in agreement. Neither class
 * locks, so threads sharing a collection must take turns.
 */
#pragma once

// CArray and CList as MFC has them, for code that passes collections
// across library interfaces in that shape. An index outside an array is
// refused with std::out_of_range (MFC raises its invalid-argument
// exception); a list POSITION stays valid until its own element is removed,
// whatever else is added or removed. Neither copies implicitly.

#include "platform/base/export.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray
{
public:
    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    // Gives -1 for an empty array, so a loop running up to and including it does nothing.
    int GetUpperBound() const { return GetSize() - 1; }

    const TYPE& GetAt(int index) const { return m_items.at(Index(index)); }
    TYPE& ElementAt(int index) { return m_items.at(Index(index)); }
    void SetAt(int index, ARG_TYPE value) { m_items.at(Index(index)) = value; }
    const TYPE& operator[](int index) const { return GetAt(index); }
    TYPE& operator[](int index) { return ElementAt(index); }
    TYPE* GetData() { return m_items.data(); }
    const TYPE* GetData() const { return m_items.data(); }

    // The new element's index.
    int Add(ARG_TYPE value)
    {
        // Growth may reallocate, which invalidates references to elements and pointers from
        // GetData.
        m_items.push_back(value);
        return GetSize() - 1;
    }
    int Append(const CArray& other)
    {
        // The old size is the index of the first appended element; when `other` is empty, no
        // element has that index yet.
        const int first = GetSize();
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
        return first;
    }
    void Copy(const CArray& other)
    {
        if (this != &other)
        {
            m_items = other.m_items;
        }
    }
    void InsertAt(int index, ARG_TYPE value, int count = 1)
    {
        // An index equal to the size is allowed and appends. One beyond it is refused, where MFC
        // would grow the array to reach it.
        if (index < 0 || index > GetSize())
        {
            throw std::out_of_range("CArray::InsertAt");
        }
        m_items.insert(m_items.begin() + index, static_cast<std::size_t>(count), value);
    }
    void RemoveAt(int index, int count = 1)
    {
        // With 5 elements, index 3 and count 2 removes the last two, while count 3 is refused
        // because 3 + 3 exceeds 5.
        if (index < 0 || count < 0 || index + count > GetSize())
        {
            throw std::out_of_range("CArray::RemoveAt");
        }
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    // The capacity stays for reuse; FreeExtra asks the vector to give it up.
    void RemoveAll() { m_items.clear(); }
    // New elements are value-initialised.
    void SetSize(int size) { m_items.resize(size > 0 ? static_cast<std::size_t>(size) : 0); }
    void FreeExtra() { m_items.shrink_to_fit(); }

private:
    // Turns away negative indexes only; the upper bound is left to the vector's at().
    std::size_t Index(int index) const
    {
        if (index < 0)
        {
            throw std::out_of_range("CArray index");
        }
        return static_cast<std::size_t>(index);
    }

    std::vector<TYPE> m_items;
};

// A list position as MFC hands it out: null ends a walk.
struct CListPosition;
using POSITION = CListPosition*;

// Owns its nodes. In an empty list head and tail are both null and the count is 0; otherwise the
// head has no prev and the tail no next.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList
{
public:
    CList() = default;
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() { RemoveAll(); }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    TYPE& GetHead() { return Checked(m_pHead)->value; }
    const TYPE& GetHead() const { return Checked(m_pHead)->value; }
    TYPE& GetTail() { return Checked(m_pTail)->value; }
    const TYPE& GetTail() const { return Checked(m_pTail)->value; }

    POSITION AddHead(ARG_TYPE value)
    {
        // The node is complete before any link changes, so a throwing allocation or copy leaves
        // the list as it was. In an empty list the new node also becomes the tail.
        Node* node = new Node{value, nullptr, m_pHead};
        (m_pHead ? m_pHead->prev : m_pTail) = node;
        m_pHead = node;
        ++m_nCount;
        return Position(node);
    }
    POSITION AddTail(ARG_TYPE value)
    {
        Node* node = new Node{value, m_pTail, nullptr};
        (m_pTail ? m_pTail->next : m_pHead) = node;
        m_pTail = node;
        ++m_nCount;
        return Position(node);
    }
    TYPE RemoveHead()
    {
        // The value is moved out first because Unlink deletes the node. An empty list throws here,
        // before anything changes.
        TYPE value = std::move(Checked(m_pHead)->value);
        Unlink(m_pHead);
        return value;
    }
    TYPE RemoveTail()
    {
        TYPE value = std::move(Checked(m_pTail)->value);
        Unlink(m_pTail);
        return value;
    }
    // Only null is detected, so the position must name a live element of this same list.
    void RemoveAt(POSITION position) { Unlink(Checked(NodeOf(position))); }
    void RemoveAll()
    {
        // Unlink moves the head on to the next node each time, so the loop ends with an empty
        // list.
        while (m_pHead)
        {
            Unlink(m_pHead);
        }
    }

    POSITION GetHeadPosition() const { return Position(m_pHead); }
    POSITION GetTailPosition() const { return Position(m_pTail); }
    // The element at `position`; `position` moves on (null after the last).
    TYPE& GetNext(POSITION& position)
    {
        Node* node = Checked(NodeOf(position));
        // The position has already moved on when the element is returned, so a walk can remove
        // that element through a saved copy of the old position. In a list A, B the second call
        // returns B and leaves null; a third would throw.
        position = Position(node->next);
        return node->value;
    }
    TYPE& GetPrev(POSITION& position)
    {
        Node* node = Checked(NodeOf(position));
        position = Position(node->prev);
        return node->value;
    }
    TYPE& GetAt(POSITION position) { return Checked(NodeOf(position))->value; }
    const TYPE& GetAt(POSITION position) const { return Checked(NodeOf(position))->value; }
    void SetAt(POSITION position, ARG_TYPE value) { Checked(NodeOf(position))->value = value; }
    POSITION Find(ARG_TYPE value, POSITION after = nullptr) const
    {
        // The search starts behind `after`, so passing the last match finds the next one: in 5, 7,
        // 5 a search for 5 gives the first element, then the third, then null.
        for (Node* node = after ? NodeOf(after)->next : m_pHead; node; node = node->next)
        {
            if (node->value == value)
            {
                return Position(node);
            }
        }
        return nullptr;
    }

private:
    // AddHead and AddTail fill this by brace initialisation, so the order of the members matters.
    struct Node
    {
        TYPE value;
        Node* prev;
        Node* next;
    };

    // A POSITION is the node's address under another type. Nodes never move, which keeps it valid
    // while other elements come and go.
    static POSITION Position(Node* node) { return reinterpret_cast<POSITION>(node); }
    static Node* NodeOf(POSITION position) { return reinterpret_cast<Node*>(position); }
    static Node* Checked(Node* node)
    {
        if (!node)
        {
            throw std::out_of_range("CList position");
        }
        return node;
    }

    // Takes the pointer by value, so callers can pass m_pHead or m_pTail although those change
    // here. A missing neighbour means the list's own end pointer is updated instead; for a sole
    // element both become null.
    void Unlink(Node* node)
    {
        (node->prev ? node->prev->next : m_pHead) = node->next;
        (node->next ? node->next->prev : m_pTail) = node->prev;
        delete node;
        --m_nCount;
    }

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    int m_nCount = 0;
};

CORVANA_PLATFORM_API_END
