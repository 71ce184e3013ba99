#include "http/http_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

http_request::file_transfert::~file_transfert()
{
    close_file();
    // A download that never completed leaves no partial file behind.
    if (!temporary_path.empty())
        std::remove(temporary_path.c_str());
}

void http_request::file_transfert::close_file()
{
    if (file) {
        file->close();
        file.reset();
    }
}

bool http_request::file_transfert::write_to_file(std::size_t n, const char* data, std::size_t& written)
{
    written = 0;
    for (;;) {
        const std::size_t remaining = n - written;
        if (position == idle) {
            if (remaining > buffer_size) {
                // Larger than the staging buffer: one direct write.
                std::size_t done = 0;
                if (!file->write(data + written, remaining, &done))
                    return false;
                written += remaining;
                return true;
            }
            position = 0;
        }
        const std::size_t copied = std::min<std::size_t>(n - written, buffer_size - position);
        std::memcpy(buffer.data() + position, data + written, copied);
        position += static_cast<unsigned int>(copied);
        written += copied;
        if (written == n)
            return true;
        // The buffer is full and bytes remain.
        if (!file->write(buffer.data(), buffer_size, nullptr))
            return false;
        position = idle;
    }
}

bool http_request::file_transfert::flush()
{
    if (position == idle || position == 0)
        return true;
    const bool ok = file->write(buffer.data(), position, nullptr);
    position = idle;
    return ok;
}

bool http_request::file_transfert::read(std::size_t n, char* out, std::size_t& read_count)
{
    read_count = 0;
    for (;;) {
        if (position == idle) {
            const std::size_t wanted = n - read_count;
            if (wanted > buffer_size) {
                std::size_t got = 0;
                if (!file->read(out + read_count, wanted, &got))
                    return false;
                read_count += got;
                return true;
            }
            std::size_t got = 0;
            if (!file->read(buffer.data(), buffer_size, &got))
                return false;
            position = 0;
            filled = static_cast<unsigned int>(got);
        }
        const std::size_t copied = std::min<std::size_t>(n - read_count, filled - position);
        std::memcpy(out + read_count, buffer.data() + position, copied);
        position += static_cast<unsigned int>(copied);
        read_count += copied;
        if (read_count == n)
            return true;
        if (filled < buffer_size)
            return true; // end of file
        position = idle;
    }
}

bool http_request::file_transfert::seek_for_read(long long offset, int origin)
{
    switch (origin) {
    case SEEK_SET:
        if (offset < 0 || static_cast<unsigned long long>(offset) >= size)
            return false;
        position = idle;
        return file->seek(offset, filemovemode::BEGIN);
    case SEEK_CUR:
        if (position == idle)
            return file->seek(offset, filemovemode::CURRENT);
        {
            // The file is ahead of the logical position by the unread buffered bytes.
            const long long delta =
                offset - static_cast<long long>(filled) + static_cast<long long>(position);
            position = idle;
            return file->seek(delta, filemovemode::CURRENT);
        }
    case SEEK_END:
        if (offset > 0 || static_cast<unsigned long long>(-offset) > size)
            return false;
        position = idle;
        return file->seek(offset, filemovemode::END);
    default:
        return false;
    }
}

http_request::~http_request()
{
    if (easy_handle)
        curl_easy_cleanup(easy_handle);
}

bool http_request::pace_guard::allows(long long received, bool answer_begun,
                                      std::chrono::steady_clock::time_point now)
{
    if (window_s <= 0 || too_slow)
        return !too_slow;
    if (!started) {
        if (!answer_begun && received == 0)
            return true;
        started = true;
        window_start = now;
        window_bytes = received;
        return true;
    }
    if (now - window_start < std::chrono::seconds(window_s))
        return true;
    if (received - window_bytes < min_rate * window_s) {
        too_slow = true;
        return false;
    }
    window_start = now;
    window_bytes = received;
    return true;
}

bool http_request::idle_deadline::allows(long long moved_now, std::chrono::steady_clock::time_point now)
{
    if (limit_s <= 0 || passed)
        return !passed;
    if (!started || moved_now != moved) {
        started = true;
        moved = moved_now;
        last_move = now;
        return true;
    }
    if (now - last_move < std::chrono::seconds(limit_s))
        return true;
    passed = true;
    return false;
}

curl_slist* http_request::set_header_lines(const std::vector<std::string_view>& lines)
{
    std::size_t size = 0;
    for (const std::string_view line : lines)
        size += line.size() + 1;
    header_text.clear();
    header_text.reserve(size);
    for (const std::string_view line : lines) {
        header_text.append(line);
        header_text.push_back('\0');
    }
    // The texts no longer move: the nodes may point into them.
    header_nodes.assign(lines.size(), curl_slist{nullptr, nullptr});
    char* text = header_text.data();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        header_nodes[i].data = text;
        header_nodes[i].next = i + 1 < lines.size() ? &header_nodes[i + 1] : nullptr;
        text += lines[i].size() + 1;
    }
    return header_nodes.empty() ? nullptr : header_nodes.data();
}
