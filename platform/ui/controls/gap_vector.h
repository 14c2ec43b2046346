#pragma once

// The rows of a list: a sequence in one vector with a gap where it last
// changed. An insert or erase moves only the elements between the gap and
// its own place, so edits that walk through the rows (every second row
// deleted from the back, rows added one after another) cost time in
// proportion to their number instead of moving the rest of the rows each
// time; an edit far from the last one costs what a vector's would. Indexes
// and iterators are those of the sequence, as if there were no gap; an
// insert or erase makes the iterators of other elements point elsewhere.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace platform::ui
{
template <class T>
class GapVector
{
    template <bool Const>
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;
        using Owner = std::conditional_t<Const, const GapVector, GapVector>;

        Iterator() = default;
        Iterator(Owner* owner, std::size_t index) : m_owner(owner), m_index(index) {}

        reference operator*() const { return (*m_owner)[m_index]; }
        pointer operator->() const { return &(*m_owner)[m_index]; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++() { return *this += 1; }
        Iterator operator++(int) { return std::exchange(*this, *this + 1); }
        Iterator& operator--() { return *this -= 1; }
        Iterator operator--(int) { return std::exchange(*this, *this - 1); }
        Iterator& operator+=(difference_type n)
        {
            m_index = static_cast<std::size_t>(static_cast<difference_type>(m_index) + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b)
        {
            return static_cast<difference_type>(a.m_index) -
                   static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const Iterator& a, const Iterator& b)
        {
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const Iterator& a, const Iterator& b)
        {
            return a.m_index <=> b.m_index;
        }

    private:
        Owner* m_owner = nullptr;
        std::size_t m_index = 0;
    };

public:
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    std::size_t size() const { return m_slots.size() - m_gap; }
    bool empty() const { return size() == 0; }

    T& operator[](std::size_t index) { return m_slots[Slot(index)]; }
    const T& operator[](std::size_t index) const { return m_slots[Slot(index)]; }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // The value becomes the element at the index (at most size()).
    void insert(std::size_t index, T value)
    {
        MoveGap(index);
        if (m_gap == 0)
        {
            // The gap grows with the rows, so appending stays amortised constant.
            const std::size_t grow = std::max<std::size_t>(16, m_slots.size());
            m_slots.insert(m_slots.begin() + static_cast<std::ptrdiff_t>(m_start), grow, T{});
            m_gap = grow;
        }
        m_slots[m_start] = std::move(value);
        ++m_start;
        --m_gap;
    }
    void push_back(T value) { insert(size(), std::move(value)); }

    // The element at the index (below size()) goes; what it held is freed.
    void erase(std::size_t index)
    {
        MoveGap(index);
        m_slots[m_start + m_gap] = T{};
        ++m_gap;
    }

    void clear()
    {
        m_slots.clear();
        m_start = 0;
        m_gap = 0;
    }
    void reserve(std::size_t count)
    {
        if (count > m_slots.size())
        {
            MoveGap(size());
            m_slots.resize(count);
            m_gap = count - m_start;
        }
    }

private:
    std::size_t Slot(std::size_t index) const { return index < m_start ? index : index + m_gap; }

    // Moves the gap so that it starts before the element at the index.
    void MoveGap(std::size_t index)
    {
        if (m_gap == 0)
        {
            m_start = index; // nothing to move (and no element moved onto itself)
            return;
        }
        const auto at = [this](std::size_t slot)
        { return m_slots.begin() + static_cast<std::ptrdiff_t>(slot); };
        if (index < m_start)
        {
            std::move_backward(at(index), at(m_start), at(m_start + m_gap));
        }
        else if (index > m_start)
        {
            std::move(at(m_start + m_gap), at(index + m_gap), at(m_start));
        }
        m_start = index;
    }

    std::vector<T> m_slots;  // the elements before the gap, the gap, the elements after it
    std::size_t m_start = 0; // where the gap starts
    std::size_t m_gap = 0;   // how many slots it spans
};
} // namespace platform::ui
