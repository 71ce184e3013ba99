#pragma once

#include "engine/enginelog.h"

#include <QString>
#include <string>

// The executor's per-event lines: a French text whose "%0" receives the
// event's one-line form.
namespace executorlog {

inline std::string withEvent(const char* text, const std::string& event)
{
    return QString::fromUtf8(text).arg(QString::fromStdString(event), 0, QLatin1Char(' ')).toStdString();
}

template <typename Event> void info(const char* text, const Event& event)
{
    enginelog::info(withEvent(text, event.toString()));
}

template <typename Event> void warning(const char* text, const Event& event)
{
    enginelog::warn(withEvent(text, event.toString()));
}

template <typename Event> void error(const char* text, const Event& event)
{
    enginelog::error(withEvent(text, event.toString()));
}

} // namespace executorlog
