#pragma once

// The user's choices (appearance, notifications, the tray's look), in the INI file the
// toolkit's settings keep for organisation and application "Orvel": on Linux
// $XDG_CONFIG_HOME/Orvel/Orvel.conf, else ~/.config/Orvel/Orvel.conf.
//
// The file is read only when it is a regular file of a sane size, without blocking: a FIFO
// or device in its place, or a huge file, reads as nothing stored. It is written only when
// it is a regular file of ours (or not there yet), always by writing a new file beside it and
// renaming that over it; a link, a device or someone else's file there is never written
// through or replaced, and the choice then is not kept.

#include <QString>
#include <QVariant>

#include <filesystem>

namespace orvel {

// Larger settings files are no file of ours: read as nothing, never rewritten.
inline constexpr std::size_t maxSettingsBytes = 64 * 1024;

std::filesystem::path userSettingsFile();

// The value stored under KEY of the general group, as the toolkit would read it: a string, a
// list of strings for an unquoted comma list, an invalid value when nothing (or nothing
// readable) is stored, a byte array for the toolkit's typed forms.
QVariant storedSetting(const QString& key);

// Stores a string or a bool under KEY, keeping the file's other lines; false when the file
// may not or cannot be written.
bool storeSetting(const QString& key, const QVariant& value);

// The INI text's value under KEY of the general group (exposed for tests).
QVariant settingFromIni(const QByteArray& text, const QString& key);
// The INI text with KEY of the general group set to VALUE.
QByteArray iniWithSetting(const QByteArray& text, const QString& key, const QVariant& value);

}  // namespace orvel
