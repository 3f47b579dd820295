// The remembered choices, as an INI file through QSettings.
#include "app/preferences.h"

#include <QSettings>
#include <QStandardPaths>

namespace dorokan {

namespace {

const QString kMuted = QStringLiteral("sound/muted");

} // namespace

QString StoredPreferences::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Dorokan/Dorokan.conf");
}

bool StoredPreferences::muted() const
{
    // A missing or unreadable file, or a value that is no Boolean, reads as not muted.
    return QSettings(filePath(), QSettings::IniFormat).value(kMuted, false).toBool();
}

void StoredPreferences::setMuted(bool muted)
{
    // A folder that can't be written just forgets the choice; the game goes on.
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(kMuted, muted);
    settings.sync();
}

} // namespace dorokan
