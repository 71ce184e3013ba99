/*
 * Builds a fixed set of fonts once and hands them out through a single instance. The constructor
 * registers the font resources, maps families that are still absent to substitutes, and then sets
 * up each font.
 */
#include "gui/fontmanager.h"

#include "MiscClasses/tolvaneconstants.h"
#include "resources/resources_init.h"

#include <QFile>
#include <QFontDatabase>

fontmanager* fontmanager::me = nullptr;

namespace {

const QString nunito_family = QStringLiteral("Nunito Sans");
const QString segoe_family = QString::fromStdString(tolvaneconstants::FONT_REGULAR_FAMILY);
const QString segoe_semilight_family = QString::fromStdString(tolvaneconstants::FONT_SEMILIGHT_FAMILY);
constexpr int normal_font_size = 14;

void register_resource_font(const QString& path)
{
    QFile file(path);
    // A resource that can't be opened is skipped; map_missing_families() then covers its family.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QFontDatabase::addApplicationFontFromData(file.readAll());
}

// The commercial families are not shipped: each is drawn with a free family
// that the setup script installs, unless a real font of that name exists.
void map_missing_families()
{
    // Read after the resource fonts are registered, since those count as installed families too.
    const QStringList installed = QFontDatabase().families();
    for (const QString& name : {nunito_family, segoe_family, segoe_semilight_family}) {
        if (!installed.contains(name, Qt::CaseInsensitive))
            QFont::insertSubstitution(name, fontmanager::substitute_for(name));
    }
}

} // namespace

// The match is exact and case-sensitive; any other name, known or not, gets the regular family.
QString fontmanager::substitute_for(const QString& family)
{
    if (family == segoe_semilight_family)
        return QStringLiteral("Open Sans Light");
    return QStringLiteral("Open Sans");
}

fontmanager* fontmanager::get_instance()
{
    if (me == nullptr)
        me = new fontmanager();
    return me;
}

// References obtained from the getters end here; a later get_instance() builds a new set.
void fontmanager::dispose()
{
    delete me;
    me = nullptr;
}

fontmanager::fontmanager()
{
    init_ruved_resources();
    register_resource_font(QString::fromStdString(tolvaneconstants::FONT_REGULAR_RESOURCE));
    register_resource_font(QString::fromStdString(tolvaneconstants::FONT_SEMILIGHT_RESOURCE));
    map_missing_families();

    normal_.setFamily(segoe_semilight_family);
    big1_.setFamily(segoe_semilight_family);
    tiny1_.setFamily(segoe_semilight_family);
    alternate_.setFamily(segoe_family);
    alternate_tiny1_.setFamily(segoe_family);

    alternate_tiny1_.setPointSize(11);
    alternate_.setPointSize(12);
    tiny1_.setPointSize(11);
    // One point below the normal font: 14 - 1 = 13.
    big1_.setPointSize(normal_font_size - 1);
    normal_.setPointSize(normal_font_size);
}
