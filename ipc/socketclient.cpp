#include "ipc/socketclient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <chrono>

namespace {

constexpr int connect_deadline_ms = 100;
constexpr int io_deadline_ms = 1500;

using boost::system::error_code;
namespace asio = boost::asio;

} // namespace

socketclient::socketclient() : socket_(io_), deadline_(io_), input_(max_line_size)
{
    deadline_.expires_at(asio::steady_timer::time_point::max());
    check_deadline();
}

socketclient::~socketclient()
{
    close();
}

void socketclient::check_deadline()
{
    if (deadline_.expiry() <= asio::steady_timer::clock_type::now()) {
        // Closing ends the pending operation with operation_aborted.
        error_code ignored;
        socket_.close(ignored);
        deadline_.expires_at(asio::steady_timer::time_point::max());
    }
    deadline_.async_wait([this](const error_code&) { check_deadline(); });
}

void socketclient::arm(int milliseconds)
{
    deadline_.expires_after(std::chrono::milliseconds(milliseconds));
}

void socketclient::run_until_done(const error_code& result)
{
    if (io_.stopped())
        io_.restart();
    while (result == asio::error::would_block)
        io_.run_one();
}

bool socketclient::connect(std::string const& host, unsigned int port)
{
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec || port == 0 || port > 65535)
        return false;
    close();
    input_.consume(input_.size());
    arm(connect_deadline_ms);
    ec = asio::error::would_block;
    socket_.async_connect(asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port)),
                          [&ec](const error_code& result) { ec = result; });
    run_until_done(ec);
    return !ec && socket_.is_open();
}

bool socketclient::send_text(std::string const& text)
{
    arm(io_deadline_ms);
    error_code ec = asio::error::would_block;
    asio::async_write(socket_, asio::buffer(text),
                      [&ec](const error_code& result, std::size_t) { ec = result; });
    run_until_done(ec);
    return !ec;
}

bool socketclient::is_single_line(std::string const& text)
{
    return text.find_first_of("\r\n") == std::string::npos;
}

bool socketclient::send_line(std::string const& text)
{
    return is_single_line(text) && send_text(text + "\n");
}

bool socketclient::read_line(std::string& line)
{
    arm(io_deadline_ms);
    error_code ec = asio::error::would_block;
    std::size_t length = 0;
    asio::async_read_until(socket_, input_, '\n', [&](const error_code& result, std::size_t size) {
        ec = result;
        length = size;
    });
    run_until_done(ec);
    if (ec) {
        // A full buffer without a line end: the peer is not speaking lines.
        if (ec == asio::error::not_found) {
            close();
            input_.consume(input_.size());
        }
        return false;
    }
    const auto* data = static_cast<const char*>(input_.data().data());
    std::string text(data, length - 1);
    input_.consume(length);
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    line = std::move(text);
    return true;
}

void socketclient::close()
{
    error_code ignored;
    if (socket_.is_open())
        socket_.close(ignored);
}
