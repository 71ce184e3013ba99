// The proof key of a browser sign-in and the request's state.
#include "api/pkce.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

TEST(Pkce, ChallengeIsTheUnpaddedUrlSafeSha256OfTheVerifier)
{
    // The published example pair of the S256 method.
    EXPECT_EQ(pkce::challenge_for("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifiersAreLongRandomAndUseTheWholeAlphabet)
{
    const QRegularExpression allowed("^[0-9a-zA-Z]+$");
    QSet<QByteArray> seen;
    QSet<char> characters;
    for (int i = 0; i < 200; ++i) {
        const QByteArray verifier = pkce::make_verifier();
        // Both bounds are inclusive and are the lengths the proof key standard accepts; the ASSERT
        // ends the test at the first verifier outside them.
        ASSERT_GE(verifier.size(), 43);
        ASSERT_LE(verifier.size(), 128);
        ASSERT_TRUE(allowed.match(QString::fromLatin1(verifier)).hasMatch()) << verifier.constData();
        seen.insert(verifier);
        for (const char c : verifier)
            characters.insert(c);
    }
    EXPECT_EQ(seen.size(), 200) << "no verifier repeats";
    // At least 200 x 43 = 8600 characters are drawn, about 138 for each of the 62, so a missing
    // one means a reduced alphabet, not bad luck.
    EXPECT_EQ(characters.size(), 62) << "every character of the alphabet occurs";
}

TEST(Pkce, StatesAreUrlSafeAndDiffer)
{
    // 32 bytes are 256 bits, which unpadded URL-safe Base64 writes as 43 characters of 6 bits, so
    // the pattern fixes the length as well as the alphabet.
    const QRegularExpression allowed("^[0-9a-zA-Z_-]{43}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString state = pkce::make_state();
        ASSERT_TRUE(allowed.match(state).hasMatch()) << state.toStdString();
        seen.insert(state);
    }
    EXPECT_EQ(seen.size(), 50);
}

} // namespace

} // namespace RUVED_UNITY_ID
