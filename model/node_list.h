#pragma once

#include "model/node_name.h"
#include "model/tree_paths.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace name_keys {
// The NFC form of a name: the key it is found under.
std::string key_of(const std::string& name);
} // namespace name_keys

// The entries of a folder (its files or its sub-folders), in their order,
// with an index from each name's NFC form to its entry once the folder holds
// enough of them to make a scan dear. The list is changed only through its own
// calls and the entries' names only through their assignments, so the index
// always agrees with the entries. Twins (names of one NFC form) are found by a
// scan in order, as without the index.
template <class T> class node_list final : private name_watcher
{
public:
    using value_type = T*;
    using const_iterator = typename std::vector<T*>::const_iterator;
    using iterator = const_iterator;
    using const_reverse_iterator = typename std::vector<T*>::const_reverse_iterator;
    using size_type = std::size_t;

    // Below this many entries a scan is cheaper than the index.
    static constexpr std::size_t indexed_from = 16;

    node_list() = default;
    node_list(const node_list&) = delete;
    node_list& operator=(const node_list&) = delete;
    node_list(node_list&& other) noexcept { take_from(other); }
    node_list& operator=(node_list&& other) noexcept
    {
        if (this != &other) {
            clear();
            take_from(other);
        }
        return *this;
    }
    ~node_list() { clear(); }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const_reverse_iterator rbegin() const { return items_.rbegin(); }
    const_reverse_iterator rend() const { return items_.rend(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T* operator[](std::size_t i) const { return items_[i]; }
    T* front() const { return items_.front(); }
    T* back() const { return items_.back(); }
    const std::vector<T*>& items() const { return items_; }
    operator const std::vector<T*>&() const { return items_; }
    void reserve(std::size_t n) { items_.reserve(n); }
    void shrink_to_fit() { items_.shrink_to_fit(); }
    std::size_t capacity() const { return items_.capacity(); }

    void push_back(T* node) { insert(items_.end(), node); }
    const_iterator insert(const_iterator at, T* node)
    {
        const auto placed = items_.insert(at, node);
        adopt(node);
        return placed;
    }
    const_iterator erase(const_iterator at)
    {
        let_go(*at);
        return items_.erase(at);
    }
    const_iterator erase(const_iterator first, const_iterator last)
    {
        for (auto it = first; it != last; ++it)
            let_go(*it);
        return items_.erase(first, last);
    }
    // Puts node in place i; the entry there leaves the list.
    void set(std::size_t i, T* node)
    {
        let_go(items_[i]);
        items_[i] = node;
        adopt(node);
    }
    // Removes the entry when it is listed; true when it was.
    bool remove(const T* node)
    {
        const auto at = std::find(items_.begin(), items_.end(), node);
        if (at == items_.end())
            return false;
        erase(at);
        return true;
    }
    template <class Pred> void erase_if(Pred pred)
    {
        std::vector<T*> kept;
        kept.reserve(items_.size());
        for (T* node : items_) {
            if (pred(node))
                let_go(node);
            else
                kept.push_back(node);
        }
        items_.swap(kept);
    }
    template <class Less> void sort(Less less) { std::sort(items_.begin(), items_.end(), less); }
    void swap(node_list& other) noexcept
    {
        node_list kept(std::move(other));
        other = std::move(*this);
        *this = std::move(kept);
    }
    void clear()
    {
        let_go_all();
        items_.clear();
        forget_all();
    }
    // Takes every entry out, unlisted, in order: the caller owns them.
    std::vector<T*> release()
    {
        let_go_all();
        std::vector<T*> out;
        out.swap(items_);
        forget_all();
        return out;
    }

    // The first entry in order whose name is key or has key as its NFC form.
    T* named(const std::string& key) const
    {
        const bool ascii_key = tree_paths::is_ascii(key);
        const std::string converted = ascii_key ? std::string() : name_keys::key_of(key);
        T* found = nullptr;
        visit_key(ascii_key ? key : converted, [&](T* node) {
            if (node->name.text() != key && !tree_paths::other_form_of(node->name, key, ascii_key))
                return false;
            found = node;
            return true;
        });
        return found;
    }
    // Calls visit(entry) in order for every entry whose name's NFC form is
    // nfc_key, and maybe for others (all of them while the list is small or
    // the key has twins), until visit returns true.
    template <class Visit> void visit_key(const std::string& nfc_key, Visit visit) const
    {
        if (indexed_) {
            const auto at = index_.find(nfc_key);
            if (at == index_.end())
                return;
            if (at->second.node != nullptr) {
                visit(at->second.node);
                return;
            }
        }
        for (T* node : items_)
            if (node != nullptr && visit(node))
                return;
    }

private:
    struct slot
    {
        T* node = nullptr; // null: several entries share the key
        const node_name* name = nullptr;
    };

    void take_from(node_list& other)
    {
        items_.swap(other.items_);
        index_.swap(other.index_);
        destroyed_.swap(other.destroyed_);
        indexed_ = other.indexed_;
        other.indexed_ = false;
        for (T* node : items_)
            if (node != nullptr && !was_destroyed(node))
                node->name.watcher_ = this;
    }
    // A listing may hold null places for a while.
    void adopt(T* node)
    {
        if (node == nullptr)
            return;
        node->name.watcher_ = this;
        if (indexed_)
            add_key(node, name_keys::key_of(node->name));
        else if (items_.size() >= indexed_from)
            build_index();
    }
    void let_go(T* node)
    {
        if (node == nullptr)
            return;
        if (!destroyed_.empty()) {
            const auto gone = std::find(destroyed_.begin(), destroyed_.end(), address_of_name(node));
            if (gone != destroyed_.end()) {
                destroyed_.erase(gone);
                return;
            }
        }
        if (indexed_)
            drop_key(node->name, name_keys::key_of(node->name));
        if (node->name.watcher_ == this)
            node->name.watcher_ = nullptr;
    }
    // Before the whole list goes: the index goes with it.
    void let_go_all()
    {
        std::sort(destroyed_.begin(), destroyed_.end(), std::less<const node_name*>());
        for (T* node : items_) {
            if (node == nullptr)
                continue;
            if (!destroyed_.empty() &&
                std::binary_search(destroyed_.begin(), destroyed_.end(), address_of_name(node),
                                   std::less<const node_name*>()))
                continue;
            if (node->name.watcher_ == this)
                node->name.watcher_ = nullptr;
        }
    }
    void forget_all()
    {
        index_.clear();
        indexed_ = false;
        destroyed_.clear();
    }
    void build_index()
    {
        index_.reserve(items_.size() * 2);
        for (T* node : items_)
            if (node != nullptr)
                add_key(node, name_keys::key_of(node->name));
        indexed_ = true;
    }
    void add_key(T* node, std::string key)
    {
        const auto placed = index_.emplace(std::move(key), slot{node, &node->name});
        if (!placed.second)
            placed.first->second = slot{};
    }
    // The entry when the key was its alone; a twin key stays marked, so its
    // lookups scan, which is always right.
    T* drop_key(const node_name& entry, const std::string& key)
    {
        const auto at = index_.find(key);
        if (at == index_.end() || at->second.name != &entry)
            return nullptr;
        T* node = at->second.node;
        index_.erase(at);
        return node;
    }
    // Only the address: the entry may already be destroyed.
    static const node_name* address_of_name(const T* node) { return &node->name; }
    bool was_destroyed(const T* node) const
    {
        return std::find(destroyed_.begin(), destroyed_.end(), address_of_name(node)) != destroyed_.end();
    }

    void renaming(const node_name& name, const std::string& next) override
    {
        if (!indexed_)
            return;
        std::string old_key = name_keys::key_of(name);
        std::string new_key = name_keys::key_of(next);
        if (old_key == new_key)
            return;
        T* node = drop_key(name, old_key);
        for (auto it = items_.begin(); node == nullptr && it != items_.end(); ++it)
            if (*it != nullptr && address_of_name(*it) == &name)
                node = *it;
        add_key(node, std::move(new_key));
    }
    void destroyed(const node_name& name) override
    {
        if (indexed_)
            drop_key(name, name_keys::key_of(name));
        destroyed_.push_back(&name);
    }

    std::vector<T*> items_;
    std::unordered_map<std::string, slot> index_;
    bool indexed_ = false;
    std::vector<const node_name*> destroyed_; // of listed entries already destroyed
};
