#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

// A file's content hash as the nodes keep it. The usual form, an MD5 in 32
// lowercase hex digits, is held as its 16 bytes (a tracked file holds two
// hashes, and the text took 80 bytes each); any other text is kept as it
// is, so every value reads back exactly as it was given.
class file_hash
{
public:
    file_hash() noexcept : data_{} {}
    // Implicit: a text from the disk, the database or the platform is stored as it comes.
    file_hash(const std::string& text) : data_{} { assign(text.data(), text.size()); }
    file_hash(const char* text) : data_{} { assign(text, text ? std::char_traits<char>::length(text) : 0); }
    file_hash(const file_hash& other);
    file_hash(file_hash&& other) noexcept;
    file_hash& operator=(const file_hash& other);
    file_hash& operator=(file_hash&& other) noexcept;
    ~file_hash() { release(); }

    bool empty() const { return form_ == form::empty; }
    // The text form, as the database, the platform and the logs take it.
    std::string str() const;
    // Spreads values over a hash table's buckets; equal values, equal digests.
    std::size_t digest() const;

    friend bool operator==(const file_hash& a, const file_hash& b);
    friend bool operator==(const file_hash& a, const std::string& b) { return a.equals(b.data(), b.size()); }
    friend bool operator==(const std::string& a, const file_hash& b) { return b == a; }
    friend bool operator==(const file_hash& a, const char* b) { return a == file_hash(b); }
    friend bool operator==(const char* a, const file_hash& b) { return b == a; }
    friend bool operator!=(const file_hash& a, const file_hash& b) { return !(a == b); }
    friend bool operator!=(const file_hash& a, const std::string& b) { return !(a == b); }
    friend bool operator!=(const std::string& a, const file_hash& b) { return !(b == a); }
    friend bool operator!=(const file_hash& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const file_hash& b) { return !(b == a); }

private:
    enum class form : unsigned char
    {
        empty,
        md5,
        text
    };
    void assign(const char* text, std::size_t size);
    bool equals(const char* text, std::size_t size) const;
    void release() noexcept;
    std::string* owned_text() const;
    void set_owned_text(std::string* text);

    // The 16 bytes of an MD5, or the owned text's address in the text form.
    // Bytes only: 17 bytes aligned on 1, so a node lays its hash in the
    // padding its base leaves.
    unsigned char data_[16];
    form form_ = form::empty;
};

// Its text form.
std::ostream& operator<<(std::ostream& out, const file_hash& hash);
