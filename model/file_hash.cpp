/*
 * Keeps a hash in 16 raw bytes whose meaning form_ gives: an MD5 value, the address of a heap
 * string, or nothing. The text is parsed on assignment and falls back to a heap string when it is
 * not a lowercase MD5. Each text therefore has exactly one form, which lets comparisons work on
 * the form and the bytes. The object owns its string: a copy clones it, a move hands over the
 * address and empties the source.
 */
#include "model/file_hash.h"

#include <cstring>
#include <functional>
#include <ostream>

namespace {

constexpr std::size_t hash_text_digits = 32;
constexpr char hash_hex_digits[] = "0123456789abcdef";

// 0-15 for a lowercase hex digit, -1 otherwise (an uppercase one would not
// read back as it was written).
int hash_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// On false, out may already be partly overwritten, so its bytes count only after true.
bool read_md5_text(const char* text, std::size_t size, unsigned char (&out)[16])
{
    if (size != hash_text_digits)
        return false;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = hash_digit_value(text[2 * i]);
        const int low = hash_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // For "7f", high is 7 and low is 15, which gives 7 * 16 + 15 = 127.
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

} // namespace

std::string* file_hash::owned_text() const
{
    // Copied out byte by byte because data_ is aligned on 1 and cannot be read directly as a
    // pointer.
    std::string* text = nullptr;
    std::memcpy(&text, data_, sizeof text);
    return text;
}

// Takes ownership of text. A string held before must already be released, since its address is
// overwritten here.
void file_hash::set_owned_text(std::string* text)
{
    std::memcpy(data_, &text, sizeof text);
    form_ = form::text;
}

file_hash::file_hash(const file_hash& other) : data_{}, form_(other.form_)
{
    if (form_ == form::text)
        set_owned_text(new std::string(*other.owned_text()));
    else
        std::memcpy(data_, other.data_, sizeof data_);
}

file_hash::file_hash(file_hash&& other) noexcept : data_{}, form_(other.form_)
{
    std::memcpy(data_, other.data_, sizeof data_);
    // Without this, both objects would delete the same string.
    other.form_ = form::empty;
}

file_hash& file_hash::operator=(const file_hash& other)
{
    if (this != &other) {
        // The copy is made first, so a failed allocation leaves this object unchanged.
        file_hash copy(other);
        *this = std::move(copy);
    }
    return *this;
}

file_hash& file_hash::operator=(file_hash&& other) noexcept
{
    // A move onto itself would otherwise free the string and then keep its address.
    if (this != &other) {
        release();
        std::memcpy(data_, other.data_, sizeof data_);
        form_ = other.form_;
        other.form_ = form::empty;
    }
    return *this;
}

void file_hash::release() noexcept
{
    if (form_ == form::text)
        delete owned_text();
    form_ = form::empty;
}

void file_hash::assign(const char* text, std::size_t size)
{
    // Leaves the form empty until the new value is in place. text must not point into the string
    // held here, which is freed now.
    release();
    if (size == 0)
        return;
    if (read_md5_text(text, size, data_)) {
        form_ = form::md5;
        return;
    }
    set_owned_text(new std::string(text, size));
}

std::string file_hash::str() const
{
    switch (form_) {
    case form::md5: {
        std::string text(hash_text_digits, '0');
        for (std::size_t i = 0; i < 16; ++i) {
            text[2 * i] = hash_hex_digits[data_[i] >> 4];
            text[2 * i + 1] = hash_hex_digits[data_[i] & 0xf];
        }
        return text;
    }
    case form::text:
        return *owned_text();
    case form::empty:
        break;
    }
    return std::string();
}

std::size_t file_hash::digest() const
{
    switch (form_) {
    case form::md5: {
        std::size_t value = 0;
        // Takes the leading bytes of the MD5 as they are, 8 of them where size_t has 64 bits.
        std::memcpy(&value, data_, sizeof value);
        return value;
    }
    case form::text:
        return std::hash<std::string>{}(*owned_text());
    case form::empty:
        break;
    }
    return 0;
}

bool file_hash::equals(const char* text, std::size_t size) const
{
    switch (form_) {
    case form::md5: {
        unsigned char value[16];
        // Parses the other text instead of building this one, so no string is allocated. The same
        // digits in uppercase do not match.
        return read_md5_text(text, size, value) && std::memcmp(value, data_, sizeof value) == 0;
    }
    case form::text:
        return owned_text()->size() == size && std::memcmp(owned_text()->data(), text, size) == 0;
    case form::empty:
        break;
    }
    return size == 0;
}

bool operator==(const file_hash& a, const file_hash& b)
{
    // Different forms mean different texts, because assign never keeps a valid lowercase MD5 as
    // text.
    if (a.form_ != b.form_)
        return false;
    switch (a.form_) {
    case file_hash::form::md5:
        return std::memcmp(a.data_, b.data_, sizeof a.data_) == 0;
    case file_hash::form::text:
        return *a.owned_text() == *b.owned_text();
    case file_hash::form::empty:
        break;
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const file_hash& hash)
{
    return out << hash.str();
}
