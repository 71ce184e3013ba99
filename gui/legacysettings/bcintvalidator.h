#pragma once

#include <QValidator>

// Whole decimal numbers in [minimum, maximum]; never "intermediate", so a
// field refuses every edit that would leave it invalid.
class BcIntValidator : public QValidator
{
    Q_OBJECT
public:
    BcIntValidator(qint64 minimum, qint64 maximum, bool empty_allowed, QObject* parent = nullptr);

    State validate(QString& input, int& position) const override;

private:
    const qint64 minimum;
    const qint64 maximum;
    const bool empty_allowed;
};
