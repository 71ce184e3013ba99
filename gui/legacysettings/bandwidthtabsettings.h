#pragma once

#include "gui/legacysettings/legacysettingsrecords.h"
#include "gui/tolvanetabs.h"
#include "storage/userconfig.h"

#include <memory>

class BcIntValidator;
class QCheckBox;
class QGroupBox;
class QLabel;
class TolvaneLineEdit;

// The Bandwidth page: an upload and a download limit, each a check box, a
// field in KB/s (1024 bytes) and a unit label.
class BandwidthTabSettings : public TolvaneTabMenuContainer
{
    Q_OBJECT
public:
    explicit BandwidthTabSettings(QWidget* parent);
    ~BandwidthTabSettings() override;

    void show_tab() override {}
    void init_content(const userconfig& config);
    bandwidthsettings get_settings() const;

    // The largest limit a field takes, in KB/s.
    static constexpr qint64 maximum_kilobytes = 200000000;

public slots:
    void cbLimitUploadStateChanged(int state);
    void cbLimitDownloadStateChanged(int state);

private:
    struct limit_row
    {
        QLabel* unit;
        QCheckBox* box;
        TolvaneLineEdit* field;
    };
    limit_row make_row(QGroupBox* group, const char* unit, const char* box, const char* field,
                       const char* key);
    void load(const limit_row& row, bool limited, double bytes_per_second);
    void follow_state(const limit_row& row, int state);

    limit_row upload;
    limit_row download;
    std::unique_ptr<BcIntValidator> upload_validator;
    std::unique_ptr<BcIntValidator> download_validator;
};
