// The LAN exchange's datagrams as the server takes them in: who-is-there,
// im-here, ask-blocks and give-block, from a neighbour of the own group
// (the first byte picks whether the own header leads the datagram).
#include "fuzz/fuzz_input.h"
#include "transfer/lan/lan_protocol.h"
#include "transfer/lan/lan_server.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A receive-only member: it reads every kind of datagram and sends nothing.
    static lan::server server(true, "239.255.0.1", "fuzz.group", "fuzz-instance-0123456789abcdefghij", false,
                              0);
    if (size == 0)
        return 0;
    std::vector<unsigned char> datagram;
    if ((data[0] & 1) != 0)
        datagram.assign(server.header().begin(), server.header().end());
    datagram.insert(datagram.end(), data + 1, data + size);
    if (datagram.size() > lan::largest_datagram)
        return 0;
    server.handle_request(datagram.data(), datagram.size(), "127.0.0.1");
    if (datagram.size() >= lan::give_block_prefix) {
        const lan::give_fields give = lan::read_give(datagram.data(), datagram.size());
        FUZZ_CHECK(give.piece_length <= datagram.size());
    }
    return 0;
}
