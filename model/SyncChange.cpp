/*
 * Turns a sync change record into text, in a short form or in a long form with fixed columns. The
 * flag word is split into four groups of bits: add, delete, on and off. Each group has a table
 * that pairs a bit with a letter, and the helpers walk that table, so its order is the printed
 * order. toString joins the groups with the ids.
 */
#include "model/SyncChange.h"

#include "model/FolderInfoCustom.h"

namespace {

struct Letter
{
    SyncChange::Type bit;
    char letter;
};

// R stands second although its bit, 0x0008, is the highest of the group, so 0x000F reads "SRDF".
const Letter add_letters[] = {{SyncChange::AddSelf, 'S'},
                              {SyncChange::AddRecursive, 'R'},
                              {SyncChange::AddFolders, 'D'},
                              {SyncChange::AddFiles, 'F'}};
const Letter del_letters[] = {
    {SyncChange::DelSelf, 'S'}, {SyncChange::DelFolders, 'D'}, {SyncChange::DelFiles, 'F'}};
const Letter on_letters[] = {
    {SyncChange::OnSelf, 'S'}, {SyncChange::OnFolders, 'D'}, {SyncChange::OnFiles, 'F'}};
const Letter off_letters[] = {
    {SyncChange::OffSelf, 'S'}, {SyncChange::OffFolders, 'D'}, {SyncChange::OffFiles, 'F'}};

template <std::size_t N> bool any_bit(const QFlags<SyncChange::Type>& type, const Letter (&letters)[N])
{
    for (const Letter& l : letters) {
        if (type.testFlag(l.bit)) {
            return true;
        }
    }
    return false;
}

// Letters of the set bits only ("+SD").
template <std::size_t N>
QString short_group(const QFlags<SyncChange::Type>& type, char sign, const Letter (&letters)[N])
{
    // Without this check a group with no set bit would leave its bare sign in the text.
    if (!any_bit(type, letters)) {
        return QString();
    }
    QString text{QLatin1Char(sign)};
    for (const Letter& l : letters) {
        if (type.testFlag(l.bit)) {
            text += QLatin1Char(l.letter);
        }
    }
    return text;
}

// One character per bit, "." for a clear one ("add:S.D."); empty when no bit is set.
template <std::size_t N>
QString long_group(const QFlags<SyncChange::Type>& type, const char* prefix, const Letter (&letters)[N])
{
    if (!any_bit(type, letters)) {
        return QString();
    }
    QString text = QLatin1String(prefix);
    for (const Letter& l : letters) {
        text += QLatin1Char(type.testFlag(l.bit) ? l.letter : '.');
    }
    return text;
}

} // namespace

SyncChange::SyncChange(long long target, long long parent, const QFlags<SyncChange::Type>& flags)
    : target_id(target), parent_id(parent), type(flags)
{
}

QString SyncChange::toString(bool long_form) const
{
    if (!long_form) {
        // Type 0x070F with id 12 and target 567 gives "+SRDF=SDF|12|567"; the two empty groups
        // leave no trace.
        const QString flags = short_group(type, '+', add_letters) + short_group(type, '.', del_letters) +
                              short_group(type, '=', on_letters) + short_group(type, '~', off_letters);
        return QStringLiteral("%1|%2|%3").arg(flags).arg(id).arg(target_id);
    }
    const QLatin1Char blank(' ');
    const QLatin1Char dot('.');
    // The widths are the prefix plus one character per bit: "add:" and four letters make 8, "on:"
    // and three make 6. An empty group is filled with blanks, so the columns after it stay in
    // place. Id 12 prints as "..12".
    return QStringLiteral("%1 %2 %3 %4 id:%5 target:%6 parent:%7")
        .arg(long_group(type, "add:", add_letters), 8, blank)
        .arg(long_group(type, "del:", del_letters), 7, blank)
        .arg(long_group(type, "on:", on_letters), 6, blank)
        .arg(long_group(type, "off:", off_letters), 7, blank)
        .arg(QString::number(id), 4, dot)
        .arg(FolderInfoCustom::idToString(target_id), 7, dot)
        .arg(FolderInfoCustom::idToString(parent_id), 7, dot);
}

QString SyncChange::stateName(SyncChange::State value)
{
    switch (value) {
    case Pending:
        return QStringLiteral("Pending");
    case Running:
        return QStringLiteral("Running");
    case Finished:
        return QStringLiteral("Finished");
    }
    // Reached for a value outside the three named states, which gives a null string.
    return QString();
}
