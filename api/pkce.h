#pragma once

#include <QByteArray>
#include <QString>

// Proof key for the code exchange (S256) and the request's state.
namespace pkce {

// 64 characters of [0-9a-zA-Z] from the system's secure generator.
QByteArray make_verifier();
// SHA-256 of the verifier, URL-safe Base64 without padding (43 characters).
QString challenge_for(const QByteArray& verifier);
// 32 random bytes, URL-safe Base64 without padding.
QString make_state();

} // namespace pkce
