// The sign-in hand-off's payload and the token form's encoding.
#include "api/oauthhandoff.h"
#include "api/tokenform.h"
#include "fuzz/fuzz_input.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    oauth_handoff::is_callback_argument(input);
    // fromUtf8 replaces invalid sequences, so for such input the payload reader sees different
    // text from the byte string checked above.
    oauth_handoff::payload(QString::fromUtf8(input.data(), static_cast<int>(input.size())));
    // The form carries every byte and nothing a form reader would split on.
    const std::string encoded = tokenform::encode_component(input);
    for (const char c : encoded)
        FUZZ_CHECK(c != '&' && c != '=' && c != '#' && c != '+' && c != ' ' &&
                   static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    // Percent-decoding must give back the exact input bytes, so an encoder that dropped or altered
    // one would stop the run.
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(encoded));
    FUZZ_CHECK(decoded.toStdString() == input);
    // Missing parts are filled in: one part serves as first and last argument with an empty
    // middle, and in "a\nb" the b is both second and last. The third part keeps any further line
    // breaks, which the check on the form relies on.
    const std::vector<std::string> parts = fuzzinput::fields(input, '\n', 3);
    const std::string form = tokenform::encode(
        tokenform::authorization_code_grant(parts[0], parts.size() > 1 ? parts[1] : "", parts.back()));
    FUZZ_CHECK(form.find('\n') == std::string::npos);
    return 0;
}
