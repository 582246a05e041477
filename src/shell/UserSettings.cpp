/*
 * Reads and writes single settings. On Apple platforms QSettings does the work; elsewhere
 * storedSetting() reads the file up to a size cap and parses it with settingFromIni(), while
 * storeSetting() reads it, lets iniWithSetting() change one entry and replaces the whole file.
 * unescapedList() and valueOf() undo the quoting and escapes that escaped() and encoded() write,
 * so a change to one side needs the matching change to the other.
 */
#include "shell/UserSettings.h"

#include <QByteArrayList>
#include <QStringList>

#ifdef __APPLE__
#include <QSettings>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/runtime/TextFile.h"
#endif

namespace orvel {

namespace {

bool isRootGroup(const QByteArray& line) {
    // Compares the whole line, so callers trim it first.
    return line == "[General]";
}

bool isGroupLine(const QByteArray& line) {
    return line.startsWith('[');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The strings of an INI value: quoted parts, escapes, and unquoted commas between items;
// white space outside quotes around an item is not part of it.
QStringList unescapedList(const QByteArray& raw, bool& isList) {
    // For the input a , "b " the comma ends the first item as "a", its trailing space cut, while
    // the second keeps its quoted space and becomes "b ".
    QStringList items;
    QByteArray current;
    qsizetype kept = 0;  // current's length up to its last character that is not outer space
    bool quoted = false;
    isList = false;
    const auto finish = [&] {
        current.truncate(kept);
        items << QString::fromUtf8(current);
        current.clear();
        kept = 0;
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            // Space collected before a quote now counts as inner text: a "b" reads as "a b".
            kept = current.size();
            continue;
        }
        if (c == ',' && !quoted) {
            finish();
            isList = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (current.isEmpty()) continue;
            // Added without moving kept, so finish() cuts it off unless more text follows.
            current += c;
            continue;
        }
        // A backslash that ends the input has nothing to escape and is kept as a plain character.
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            switch (e) {
                case 'a':
                    current += '\a';
                    break;
                case 'b':
                    current += '\b';
                    break;
                case 'f':
                    current += '\f';
                    break;
                case 'n':
                    current += '\n';
                    break;
                case 'r':
                    current += '\r';
                    break;
                case 't':
                    current += '\t';
                    break;
                case 'v':
                    current += '\v';
                    break;
                case 'x': {
                    uint code = 0;
                    int digits = 0;
                    // Takes at most four hex digits, which make one UTF-16 unit: \x41g reads as
                    // "A" followed by "g".
                    while (i + 1 < raw.size() && digits < 4 && hexValue(raw[i + 1]) >= 0) {
                        code = code * 16 + uint(hexValue(raw[++i]));
                        ++digits;
                    }
                    current += QString(QChar(char16_t(code))).toUtf8();
                    break;
                }
                case '0':
                    current += '\0';
                    break;
                default:
                    current += e;
            }
        } else {
            current += c;
        }
        kept = current.size();
    }
    // The last item has no comma after it. Empty input therefore gives one empty string, and "a,"
    // gives two items.
    finish();
    return items;
}

QVariant valueOf(const QByteArray& raw) {
    bool isList = false;
    const QStringList items = unescapedList(raw.trimmed(), isList);
    if (isList) return items;
    const QString text = items.value(0);
    // Tested before the typed forms: a doubled @ marks plain text that begins with one, so
    // @@Rect(1) is the string "@Rect(1)" and not a byte array.
    if (text.startsWith(QLatin1String("@@"))) return text.mid(1);
    if (text == QLatin1String("@Invalid()")) return {};
    // The toolkit's typed forms (@ByteArray, @Variant, @Rect, ...): never a choice of ours.
    if (text.startsWith(QLatin1Char('@')) && text.endsWith(QLatin1Char(')'))) return text.toUtf8();
    return text;
}

QByteArray escaped(const QString& text) {
    QByteArray out;
    // The reader drops outer white space that is not quoted.
    bool quote = text != text.trimmed();
    bool escapeHexDigit = false;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // An unquoted comma would turn the value into a list when it is read back.
        if (u == ';' || u == ',' || u == '=') quote = true;
        // The reader would take a hex digit right after a \x escape as part of it. Character 1
        // followed by "a" is written \x1\x61, since \x1a would read back as the single character
        // 0x1a.
        if (escapeHexDigit && u < 0x80 && hexValue(char(u)) >= 0) {
            out += "\\x" + QByteArray::number(uint(u), 16);
            continue;
        }
        escapeHexDigit = false;
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20 || u == 0x7f) {
            out += "\\x" + QByteArray::number(uint(u), 16);
            escapeHexDigit = true;
        } else {
            out += QString(ch).toUtf8();
        }
    }
    return quote ? '"' + out + '"' : out;
}

QByteArray encoded(const QVariant& value) {
    // A bool comes back from valueOf() as the string "true" or "false", not as a bool.
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? "true" : "false";
    QString text = value.toString();
    // The doubling that valueOf() takes off again.
    if (text.startsWith(QLatin1Char('@'))) text.prepend(QLatin1Char('@'));
    return escaped(text);
}

// The key of a "key=value" line, or empty.
QByteArray keyOf(const QByteArray& line) {
    const qsizetype eq = line.indexOf('=');
    return eq > 0 ? line.left(eq).trimmed() : QByteArray();
}

}  // namespace

QVariant settingFromIni(const QByteArray& text, const QString& key) {
    const QByteArray wanted = key.toUtf8();
    bool root = true;  // lines before any group belong to the general one
    QVariant found;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (isGroupLine(line)) {
            root = isRootGroup(line);
            continue;
        }
        // A later entry overrides an earlier one, also when a second [General] header reopens the
        // group.
        if (root && keyOf(line) == wanted) found = valueOf(line.mid(line.indexOf('=') + 1));
    }
    return found;
}

QByteArray iniWithSetting(const QByteArray& text, const QString& key, const QVariant& value) {
    const QByteArray wanted = key.toUtf8();
    const QByteArray entry = wanted + '=' + encoded(value);
    QByteArrayList lines = text.split('\n');
    // Text that ends in a newline splits into a last empty piece; left in, it would add a blank
    // line with each store.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    bool root = true;
    qsizetype rootEnd = -1;  // where a new entry of the general group goes
    qsizetype rootHeader = -1;
    bool replaced = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (isGroupLine(line)) {
            root = isRootGroup(line);
            if (root) rootHeader = i;
            continue;
        }
        if (!root) continue;
        // Stops after the last line that is not blank, so a new entry lands before the blank lines
        // that separate the next group.
        if (!line.isEmpty()) rootEnd = i + 1;
        if (keyOf(line) == wanted) {
            // settingFromIni() takes the last duplicate, so a stale one left below would win over
            // the new entry.
            if (replaced) {
                lines[i].clear();
                continue;
            }
            lines[i] = entry;
            replaced = true;
        }
    }
    if (!replaced) {
        if (rootEnd < 0 && rootHeader >= 0) rootEnd = rootHeader + 1;
        if (rootEnd >= 0) {
            lines.insert(rootEnd, entry);
        } else {
            // Without a general group, a header, the entry and a blank separator go on top. Empty
            // input leaves just these three lines, and the separator is dropped.
            lines.prepend(QByteArray());
            lines.prepend(entry);
            lines.prepend("[General]");
            if (lines.size() == 3) lines.removeLast();
        }
    }
    return lines.join('\n') + '\n';
}

#ifdef __APPLE__

std::filesystem::path userSettingsFile() {
    return {};
}

QVariant storedSetting(const QString& key) {
    return QSettings(QStringLiteral("Orvel"), QStringLiteral("Orvel")).value(key);
}

bool storeSetting(const QString& key, const QVariant& value) {
    QSettings settings(QStringLiteral("Orvel"), QStringLiteral("Orvel"));
    settings.setValue(key, value);
    // Writes now, so that status() tells how this store went.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

#else

// An empty path means there is no place for settings; both callers check for it before touching
// the disk.
std::filesystem::path userSettingsFile() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the toolkit ignores it.
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / ".config";
    else
        return {};
    return base / "Orvel" / "Orvel.conf";
}

QVariant storedSetting(const QString& key) {
    const std::filesystem::path file = userSettingsFile();
    if (file.empty()) return {};
    // Non-blocking, regular files only, and one byte past the cap tells a file too large.
    const auto text = readTextFile(file, maxSettingsBytes + 1);
    if (!text || text->size() > maxSettingsBytes) return {};
    return settingFromIni(QByteArray::fromStdString(*text), key);
}

bool storeSetting(const QString& key, const QVariant& value) {
    const std::filesystem::path file = userSettingsFile();
    if (file.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return false;

    std::string text;
    // A new file is for its owner only; an existing one passes on its own mode below.
    mode_t mode = 0600;
    // O_NOFOLLOW makes the open fail on a symbolic link, which the lstat() branch then finds and
    // refuses.
    const int fd = openRegularFile(file.c_str(), O_NOFOLLOW);
    if (fd >= 0) {
        struct stat info {};
        // Asks the open descriptor, so the checks concern the very file that is read. The size is
        // tested again after reading, because the file may have grown in between.
        const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                          std::size_t(info.st_size) <= maxSettingsBytes &&
                          appendFileContent(fd, maxSettingsBytes + 1, text) &&
                          text.size() <= maxSettingsBytes;
        // Keeps the read and write bits and drops the file type and the rest: 0100644 becomes
        // 0644.
        mode = info.st_mode & 0666;
        ::close(fd);
        if (!ours) return false;
    } else {
        // Nothing there is the one other case we write in: a link, FIFO, device or folder
        // at the path stays as it is.
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 || errno != ENOENT) return false;
    }
    const QByteArray updated = iniWithSetting(QByteArray::fromStdString(text), key, value);
    return replaceFile(file.c_str(), std::string_view(updated.constData(), updated.size()),
                       {.durable = true, .mode = mode});
}

#endif

}  // namespace orvel
