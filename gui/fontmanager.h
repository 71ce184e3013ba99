#pragma once

#include <QFont>

// The fixed fonts of the older windows. Created on the main thread at
// start-up and only read afterwards.
class fontmanager
{
public:
    static fontmanager* get_instance();
    static void dispose();

    fontmanager(const fontmanager&) = delete;
    fontmanager& operator=(const fontmanager&) = delete;

    const QFont& getNormalFont() const { return normal_; }
    const QFont& getBig1Font() const { return big1_; }
    const QFont& getTiny1Font() const { return tiny1_; }
    const QFont& getAlternateFont() const { return alternate_; }
    const QFont& getAlternateTiny1Font() const { return alternate_tiny1_; }

    // The free family each named family is drawn with when its own font
    // file is not shipped.
    static QString substitute_for(const QString& family);

private:
    fontmanager();
    ~fontmanager() = default;

    static fontmanager* me;

    QFont normal_;
    QFont big1_;
    QFont tiny1_;
    QFont alternate_;
    QFont alternate_tiny1_;
};
