/*
 * Reads and writes the per-source states as an INI array named Sources through QSettings, one
 * entry per source holding Url, Icon, Refreshed and Error.
 */
#include "gui/sources/TSourceStates.h"

#include <QSettings>

namespace {

QString PathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

std::vector<TSourceStates::State> TSourceStates::Load() const
{
    std::vector<State> states;
    std::error_code missing;
    // The error code keeps exists from throwing; a missing file, or one whose existence cannot be
    // checked, gives no states.
    if (!std::filesystem::exists(file_, missing))
        return states;
    QSettings ini(PathText(file_), QSettings::IniFormat);
    const int count = ini.beginReadArray("Sources");
    for (int i = 0; i < count; ++i) {
        ini.setArrayIndex(i);
        State state;
        state.url = ini.value("Url").toString();
        // Entries without a URL are dropped, so the result can be shorter than the stored array
        // count.
        if (state.url.isEmpty())
            continue;
        bool number = false;
        const int icon = ini.value("Icon", -1).toInt(&number);
        // An absent or non-numeric icon becomes -1.
        state.icon = number ? icon : -1;
        // A missing or malformed time gives an invalid QDateTime.
        state.refreshed = QDateTime::fromString(ini.value("Refreshed").toString(), Qt::ISODate);
        state.error = ini.value("Error").toString();
        states.push_back(std::move(state));
    }
    ini.endArray();
    return states;
}

bool TSourceStates::Save(const std::vector<State>& states) const
{
    // QSettings writes the whole file through a temporary one and renames it.
    QSettings ini(PathText(file_), QSettings::IniFormat);
    // Clearing first removes entries past the new count and the keys of fields that are now empty.
    ini.clear();
    ini.beginWriteArray("Sources", static_cast<int>(states.size()));
    for (int i = 0; i < static_cast<int>(states.size()); ++i) {
        const State& state = states[static_cast<std::size_t>(i)];
        ini.setArrayIndex(i);
        ini.setValue("Url", state.url);
        ini.setValue("Icon", state.icon);
        // Invalid times and empty errors are not written; Load reads their absence back as an
        // invalid time and an empty text.
        if (state.refreshed.isValid())
            ini.setValue("Refreshed", state.refreshed.toString(Qt::ISODate));
        if (!state.error.isEmpty())
            ini.setValue("Error", state.error);
    }
    ini.endArray();
    ini.sync();
    // sync writes the file now, so the status reflects this write.
    return ini.status() == QSettings::NoError;
}
