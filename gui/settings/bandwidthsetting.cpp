/*
 * Builds two matching rows, one for upload and one for download, and keeps them in step with a
 * userconfig record. A stored limit goes from the controller to the page as whole KB/s through
 * uploadLimitSet or downloadLimitSet. Edits come back through uploadLimitChanged or
 * downloadLimitChanged and are written to the record at once, with no save step. The number 0
 * stands for no limit in both directions.
 */
#include "gui/settings/bandwidthsetting.h"

#include "gui/settings/bandwidthunits.h"
#include "gui/settings/pageform.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

using namespace pageform;

namespace {

// Plain pointers into one built row, handed back for the constructor to store; the Qt parent of
// each widget owns it.
struct direction_row
{
    QFrame* frame;
    QCheckBox* check;
    QLineEdit* input;
};

// One direction: check box and caption, then the number field and its unit.
direction_row build_direction(QWidget* parent, const QString& suffix, const QString& checkName,
                              const QString& captionName, const char* key, const QString& inputName,
                              const QString& unitName, QValidator* validator)
{
    QFrame* frame = borderless_frame(parent, QStringLiteral("frame") + suffix);
    auto* form = new QFormLayout(frame);
    form->setObjectName(QStringLiteral("formLayout") + suffix);
    form->setSpacing(10);
    form->setContentsMargins(0, 5, 0, 0);

    auto* top = new QHBoxLayout();
    top->setSpacing(20);
    auto* check = new QCheckBox(frame);
    check->setObjectName(checkName);
    check->setMaximumSize(16, 16);
    top->addWidget(check);
    QLabel* caption = label(frame, captionName, text(key), "Body");
    caption->setMaximumHeight(16);
    top->addWidget(caption);
    top->addStretch(1);
    form->addRow(top);

    auto* row = new QHBoxLayout();
    row->setSpacing(7);
    auto* input = line_input(frame, inputName);
    input->setMaximumWidth(80);
    input->setPlaceholderText(QStringLiteral("1"));
    input->setValidator(validator);
    input->setEnabled(false);
    row->addWidget(input, 0, Qt::AlignLeft);
    // The unit is the same in every language.
    QLabel* unit = label(frame, unitName, QStringLiteral("Ko/s"), "Body");
    unit->setEnabled(false);
    row->addWidget(unit);
    row->addStretch(1);
    form->addRow(row);

    // toggled also fires on setChecked, so loading a stored limit enables the field and its unit
    // just as a click does.
    QObject::connect(check, &QCheckBox::toggled, input, &QWidget::setEnabled);
    QObject::connect(check, &QCheckBox::toggled, unit, &QWidget::setEnabled);
    return {frame, check, input};
}

// Text that does not parse, such as an empty field, gives 0, which the callers report as no limit.
int field_value(const QLineEdit* input)
{
    bool ok = false;
    const int value = input->text().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

BandwidthSettingWidget::BandwidthSettingWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName(QStringLiteral("BandwidthSettingWidget"));
    resize(400, 320);
    auto* root = new QVBoxLayout(this);
    margins(root, 32, 24, 32, 24, 24);
    // One validator serves both fields. setValidator takes no ownership, so the page is its
    // parent.
    auto* validator = new QIntValidator(1, std::numeric_limits<int>::max(), this);
    const direction_row up =
        build_direction(this, QString(), QStringLiteral("uploadCheck"), QStringLiteral("uploadLimit"),
                        "BANDWIDTH_SETTINGS_LIMIT_UPLOAD", QStringLiteral("uploadInput"),
                        QStringLiteral("label_3"), validator);
    const direction_row down =
        build_direction(this, QStringLiteral("_2"), QStringLiteral("downloadCheck"),
                        QStringLiteral("dowloadLimit"), "BANDWIDTH_SETTINGS_LIMIT_DOWNLOAD",
                        QStringLiteral("downloadInput"), QStringLiteral("label_4"), validator);
    frame = up.frame;
    uploadCheck = up.check;
    uploadInput = up.input;
    frame_2 = down.frame;
    downloadCheck = down.check;
    downloadInput = down.input;
    root->addWidget(frame);
    root->addWidget(frame_2);
    root->addStretch(1);

    // clicked, unlike toggled, stays silent on setChecked, so clearing the box from code reports
    // nothing. textChanged does fire on setText, so a number loaded from code is reported back.
    connect(uploadCheck, &QCheckBox::clicked, this, &BandwidthSettingWidget::sendUploadLimit);
    connect(uploadInput, &QLineEdit::textChanged, this, &BandwidthSettingWidget::sendUploadLimit);
    connect(downloadCheck, &QCheckBox::clicked, this, &BandwidthSettingWidget::sendDownloadLimit);
    connect(downloadInput, &QLineEdit::textChanged, this, &BandwidthSettingWidget::sendDownloadLimit);
}

// Disabling a frame disables its children but leaves their own enabled flags alone, so unlocking
// brings back a number field only where its box is checked.
void BandwidthSettingWidget::setLocked(bool locked)
{
    frame->setEnabled(!locked);
    frame_2->setEnabled(!locked);
}

// The box must be set before the text: setText triggers sendUploadLimit, which would report 0 for
// an unchecked box and so switch off the limit being loaded. With 0 the old number stays in the
// field, ready for when the box is checked again.
void BandwidthSettingWidget::setUploadLimit(int kilobytes)
{
    uploadCheck->setChecked(kilobytes != 0);
    if (kilobytes != 0)
        uploadInput->setText(QString::number(kilobytes));
}

// Needs the same order as setUploadLimit, for the same reason.
void BandwidthSettingWidget::setDownloadLimit(int kilobytes)
{
    downloadCheck->setChecked(kilobytes != 0);
    if (kilobytes != 0)
        downloadInput->setText(QString::number(kilobytes));
}

void BandwidthSettingWidget::sendUploadLimit()
{
    emit uploadLimitChanged(uploadCheck->isChecked() ? field_value(uploadInput) : 0);
}

void BandwidthSettingWidget::sendDownloadLimit()
{
    emit downloadLimitChanged(downloadCheck->isChecked() ? field_value(downloadInput) : 0);
}

BandwidthSettingController::BandwidthSettingController(userconfig& record, QWidget* parent)
    : BandwidthSettingController(record, new BandwidthSettingWidget(parent))
{
}

BandwidthSettingController::BandwidthSettingController(userconfig& record, BandwidthSettingWidget* page)
    : WidgetController(page, nullptr), record(record)
{
    // Both directions are connected before the first emit, since a signal sent earlier would be
    // lost.
    connect(this, &BandwidthSettingController::uploadLimitSet, page, &BandwidthSettingWidget::setUploadLimit);
    connect(this, &BandwidthSettingController::downloadLimitSet, page,
            &BandwidthSettingWidget::setDownloadLimit);
    connect(page, &BandwidthSettingWidget::uploadLimitChanged, this,
            &BandwidthSettingController::setUploadLimit);
    connect(page, &BandwidthSettingWidget::downloadLimitChanged, this,
            &BandwidthSettingController::setDownloadLimit);
    // For a stored 204800 bytes per second the page gets 200; its text change then comes back
    // through setUploadLimit and stores 200 × 1024 = 204800 again.
    emit uploadLimitSet(bandwidthunits::to_kilobytes(record.limitUpload, record.maxUpload));
    emit downloadLimitSet(bandwidthunits::to_kilobytes(record.limitDownload, record.maxDownload));
    page->setLocked(record.isConfigLocked);
}

void BandwidthSettingController::setUploadLimit(int kilobytes)
{
    bandwidthunits::apply_kilobytes(kilobytes, record.limitUpload, record.maxUpload);
}

void BandwidthSettingController::setDownloadLimit(int kilobytes)
{
    bandwidthunits::apply_kilobytes(kilobytes, record.limitDownload, record.maxDownload);
}
