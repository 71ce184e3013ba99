/*
 * Shows an upload and a download limit and converts them between the configuration and the
 * widgets. The constructor builds both rows alike through make_row(); init_content() then loads
 * the stored limits, and the check box signals keep each field and its unit label enabled or
 * disabled. get_settings() reads the widgets back without changing them. The widgets belong to
 * their parents, the validators to the page.
 */
#include "gui/legacysettings/bandwidthtabsettings.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/bcintvalidator.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/legacywidgets.h"
#include "gui/qtmiscmethods.h"
#include "gui/settings/bandwidthunits.h"
#include "gui/tolvanelineedit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

using legacytext::text;

namespace {

// The groups are 91 high at y 11 and 110, which leaves 110 - (11 + 91) = 8 pixels between them.
QGroupBox* limit_group(QWidget* parent, const char* name, int y)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(10, y, 260, 91);
    return box;
}

// A field that holds no number reads as the smallest limit, 1 KB/s.
std::uint64_t field_bytes_per_second(const TolvaneLineEdit* field)
{
    bool ok = false;
    const qulonglong kilobytes = field->text().toULongLong(&ok, 10);
    // "500" gives 500 * 1024 = 512000. The largest limit, 200000000, gives 204800000000, which
    // needs the 64-bit type.
    return (ok ? kilobytes : 1ULL) * 1024ULL;
}

} // namespace

BandwidthTabSettings::BandwidthTabSettings(QWidget* parent) : TolvaneTabMenuContainer(parent)
{
    resize(280, 325);
    setWindowTitle(QStringLiteral("BandwidthTabSettings"));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QGroupBox* upload_group = limit_group(this, "gb1", 11);
    QGroupBox* download_group = limit_group(this, "gb2", 110);
    upload =
        make_row(upload_group, "lLimitUpload", "cbLimitUpload", "leLimitUpload", "TV_GUI_LIMIT_UPLOAD_SPEED");
    download = make_row(download_group, "lLimitDownload", "cbLimitDownload", "leLimitDownload",
                        "TV_GUI_LIMIT_DOWNLOAD_SPEED");

    std::vector<QWidget*> unified{upload.unit,   upload.box,     upload.field,
                                  download.unit, download.field, download.box};
    QtMiscMethods::unify_font_size(unified);
    // Empty input is refused, so the last digit of a field can be replaced but not deleted.
    upload_validator = std::make_unique<BcIntValidator>(1, maximum_kilobytes, false);
    download_validator = std::make_unique<BcIntValidator>(1, maximum_kilobytes, false);
    upload.field->setValidator(upload_validator.get());
    download.field->setValidator(download_validator.get());

    connect(upload.box, &QCheckBox::stateChanged, this, &BandwidthTabSettings::cbLimitUploadStateChanged);
    connect(download.box, &QCheckBox::stateChanged, this, &BandwidthTabSettings::cbLimitDownloadStateChanged);
    // make_row() takes the focus policy from the boxes, so Tab passes over them; the chain still
    // puts the upload field before the download field.
    setTabOrder(upload.box, upload.field);
    setTabOrder(upload.field, download.box);
    setTabOrder(download.box, download.field);
    legacywidgets::give_fake_style(upload.box);
    legacywidgets::give_fake_style(download.box);
}

// The fields go first: their validators must outlive them.
BandwidthTabSettings::~BandwidthTabSettings()
{
    // Child widgets are deleted by the QWidget base destructor, which runs after the members are
    // gone.
    upload.field->setValidator(nullptr);
    download.field->setValidator(nullptr);
}

BandwidthTabSettings::limit_row BandwidthTabSettings::make_row(QGroupBox* group, const char* unit,
                                                               const char* box, const char* field,
                                                               const char* key)
{
    const QFont normal = fontmanager::get_instance()->getNormalFont();
    // The order of the braces must follow limit_row: unit, box, field. The group owns all three.
    limit_row row{new QLabel(group), new QCheckBox(group), new TolvaneLineEdit(group)};
    row.unit->setObjectName(QString::fromLatin1(unit));
    row.unit->setGeometry(117, 49, 131, 31);
    row.box->setObjectName(QString::fromLatin1(box));
    row.box->setGeometry(17, 14, 237, 17);
    row.box->setAttribute(Qt::WA_MacShowFocusRect, false);
    row.box->setFocusPolicy(Qt::NoFocus);
    row.field->setObjectName(QString::fromLatin1(field));
    row.field->setGeometry(57, 54, 51, 20);
    row.field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QWidget* widget : std::initializer_list<QWidget*>{row.unit, row.box, row.field})
        widget->setFont(normal);
    const QString caption = text(key);
    QtMiscMethods::adapt_container_for_text_width(caption, *row.box, 15);
    row.box->setText(caption);
    row.unit->setText(text("TV_GUI_KB_PER_SEC"));
    return row;
}

void BandwidthTabSettings::load(const limit_row& row, bool limited, double bytes_per_second)
{
    // setChecked() signals only a change, so an unchecked box that stays unchecked never reaches
    // follow_state(). The enabled states are therefore set here as well.
    row.box->setChecked(limited);
    row.field->setEnabled(limited);
    row.unit->setEnabled(limited);
    // With the limit off the field shows 1, whatever speed is stored.
    row.field->setText(QString::number(limited ? bandwidthunits::to_kilobytes(true, bytes_per_second) : 1));
}

void BandwidthTabSettings::init_content(const userconfig& config)
{
    load(upload, config.limitUpload, config.maxUpload);
    load(download, config.limitDownload, config.maxDownload);
    // Repolished here too, because load() may leave the boxes unchanged and so trigger no
    // follow_state().
    legacywidgets::repolish(upload.field);
    legacywidgets::repolish(download.field);
}

void BandwidthTabSettings::follow_state(const limit_row& row, int state)
{
    // Anything but a full check counts as off.
    const bool on = state == Qt::Checked;
    row.field->setEnabled(on);
    row.unit->setEnabled(on);
    legacywidgets::repolish(row.field);
}

void BandwidthTabSettings::cbLimitUploadStateChanged(int state)
{
    follow_state(upload, state);
}

void BandwidthTabSettings::cbLimitDownloadStateChanged(int state)
{
    follow_state(download, state);
}

// Both speeds are filled in even when a limit is off, so the flags must be read along with them.
bandwidthsettings BandwidthTabSettings::get_settings() const
{
    bandwidthsettings limits;
    limits.limitUpload = upload.box->isChecked();
    limits.uploadLimit = field_bytes_per_second(upload.field);
    limits.limitDownload = download.box->isChecked();
    limits.downloadLimit = field_bytes_per_second(download.field);
    return limits;
}
