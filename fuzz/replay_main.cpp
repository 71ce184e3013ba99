// Runs a harness over files and folders of inputs, without libFuzzer: the
// seed corpus and the regression inputs are replayed in every build.
#include <QCoreApplication>
#include <boost/filesystem.hpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replay(const boost::filesystem::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const boost::filesystem::path path(argv[i]);
        if (boost::filesystem::is_directory(path)) {
            for (boost::filesystem::directory_iterator it(path), end; it != end; ++it)
                if (boost::filesystem::is_regular_file(it->path()))
                    count += replay(it->path());
        } else if (boost::filesystem::is_regular_file(path)) {
            count += replay(path);
        }
    }
    std::printf("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
