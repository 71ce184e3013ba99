#pragma once

#include <cstddef>
#include <string>

class node_name;

// What a folder's entry list learns about the names of the entries it holds.
class name_watcher
{
public:
    // Before the name's text becomes next.
    virtual void renaming(const node_name& name, const std::string& next) = 0;
    // The entry is being destroyed while still listed.
    virtual void destroyed(const node_name& name) = 0;

protected:
    ~name_watcher() = default;
};

// A tree node's name. It reads as a std::string; every change of its text
// goes through the assignments below, so the list holding the node keeps its
// name index right. The link to that list is never copied with the text.
class node_name : public std::string
{
public:
    node_name() = default;
    node_name(const node_name& other) : std::string(other) {}
    node_name& operator=(const node_name& other) { return set(other); }
    node_name& operator=(const std::string& text) { return set(text); }
    node_name& operator=(std::string&& text);
    node_name& operator=(const char* text) { return set(std::string(text)); }
    ~node_name()
    {
        if (watcher_ != nullptr)
            watcher_->destroyed(*this);
    }

    void clear() { set(std::string()); }

    // Read access only: a change in place would pass the list by.
    const char& operator[](std::size_t i) const { return std::string::operator[](i); }
    const char& at(std::size_t i) const { return std::string::at(i); }
    const char& front() const { return std::string::front(); }
    const char& back() const { return std::string::back(); }
    const_iterator begin() const { return std::string::begin(); }
    const_iterator end() const { return std::string::end(); }
    const_reverse_iterator rbegin() const { return std::string::rbegin(); }
    const_reverse_iterator rend() const { return std::string::rend(); }
    const char* data() const { return std::string::data(); }
    template <class... A> void append(A&&...) = delete;
    template <class... A> void assign(A&&...) = delete;
    template <class... A> void insert(A&&...) = delete;
    template <class... A> void erase(A&&...) = delete;
    template <class... A> void replace(A&&...) = delete;
    template <class... A> void resize(A&&...) = delete;
    template <class A> void operator+=(A&&) = delete;
    void push_back(char) = delete;
    void pop_back() = delete;
    void swap(std::string&) = delete;

    const std::string& text() const { return *this; }

private:
    template <class T> friend class node_list;

    node_name& set(const std::string& text);

    name_watcher* watcher_ = nullptr;
};

inline node_name& node_name::set(const std::string& text)
{
    if (watcher_ != nullptr)
        watcher_->renaming(*this, text);
    std::string::operator=(text);
    return *this;
}

inline node_name& node_name::operator=(std::string&& text)
{
    if (watcher_ != nullptr)
        watcher_->renaming(*this, text);
    std::string::operator=(std::move(text));
    return *this;
}
