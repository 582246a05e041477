// The font files, mapped, and the raw fonts made from them: a face per weight loaded once and
// set to each size, the symbol font, and the system fonts that cover what Inter lacks.

#include "ui/FontFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "ui/TextCaches.h"
#include "ui/TextEngine.h"

namespace orvel::ui {

namespace detail {

namespace {

const char* const kInterDirs[] = {"/usr/share/fonts/opentype/inter/",
                                  "/usr/share/fonts/truetype/inter/",
                                  "/usr/local/share/fonts/inter/"};
const char* const kSymbolFont =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
const char* const kSymbolFontName = "MaterialIcons-Regular.ttf";

// Where a Mac keeps the fonts: inside the application bundle (Contents/Resources/fonts),
// then the user's and the machine's font folders (a build run from its tree). None elsewhere.
QStringList macFontDirs() {
    QStringList dirs;
#ifdef Q_OS_MACOS
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath() + QLatin1String("/../Resources/fonts/");
    dirs << QDir::homePath() + QLatin1String("/Library/Fonts/")
         << QStringLiteral("/Library/Fonts/");
#endif
    return dirs;
}

}  // namespace

QString symbolFontFile() {
    for (const QString& dir : macFontDirs())
        if (QFile::exists(dir + QLatin1String(kSymbolFontName)))
            return dir + QLatin1String(kSymbolFontName);
    return QString::fromLatin1(kSymbolFont);
}

QString interFile(Weight w) {
    const char* name = "Inter-Regular.otf";
    switch (w) {
        case Weight::regular:
            name = "Inter-Regular.otf";
            break;
        case Weight::medium:
            name = "Inter-Medium.otf";
            break;
        case Weight::semibold:
            name = "Inter-SemiBold.otf";
            break;
        case Weight::bold:
            name = "Inter-Bold.otf";
            break;
    }
    for (const QString& dir : macFontDirs())
        if (QFile::exists(dir + QLatin1String(name))) return dir + QLatin1String(name);
    for (const char* d : kInterDirs) {
        QString p = QString::fromLatin1(d) + QLatin1String(name);
        if (QFile::exists(p)) return p;
    }
    return {};
}

QFont::Weight qtWeight(Weight w) {
    switch (w) {
        case Weight::regular:
            return QFont::Normal;
        case Weight::medium:
            return QFont::Medium;
        case Weight::semibold:
            return QFont::DemiBold;
        case Weight::bold:
            return QFont::Bold;
    }
    return QFont::Normal;
}

// Fonts that cover what Inter lacks (symbols, other scripts, emoji).
const std::vector<QRawFont>& fallbackFonts(qreal size, Weight w) {
    auto& cache = TextCaches::instance().fallbackFonts;
    RawKey k{int(w), size};
    auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    std::vector<QRawFont> fonts;
    for (const char* family :
         {"DejaVu Sans", "Noto Sans", "Noto Sans Symbols2", "Noto Color Emoji", ""}) {
        QFont q = *family ? QFont(QString::fromLatin1(family)) : QFont();
        q.setWeight(qtWeight(w));
        q.setPixelSize(std::max(1, int(std::lround(size))));
        q.setHintingPreference(QFont::PreferNoHinting);
        QRawFont raw = QRawFont::fromFont(q);
        if (!raw.isValid()) continue;
        raw.setPixelSize(size);
        bool dup = false;
        for (const auto& f : fonts) dup = dup || f == raw;
        if (!dup) fonts.push_back(raw);
    }
    return cache.emplace(k, std::move(fonts)).first->second;
}

}  // namespace detail

using namespace detail;

void ensureFonts() {
    static bool done = false;
    if (done || !QGuiApplication::instance()) return;
    done = true;
    // Native widgets (bridged controls) use Inter by family name too.
    if (!QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        for (Weight w : {Weight::regular, Weight::medium, Weight::semibold, Weight::bold}) {
            QString p = interFile(w);
            if (!p.isEmpty()) QFontDatabase::addApplicationFont(p);
        }
    }
}

QRawFont rawFont(const Font& f) {
    TextCaches& caches = TextCaches::instance();
    const Weight w = f.weight;  // every design maps to Inter
    RawKey k{int(w), f.size};
    auto it = caches.rawFonts.find(k);
    if (it != caches.rawFonts.end()) return it->second;
    ensureFonts();
    QRawFont raw;
    // Every size of a weight from one loaded face: each load parses the font file anew.
    if (auto base = caches.baseFonts.find(w); base != caches.baseFonts.end()) {
        raw = base->second;
        raw.setPixelSize(f.size);
    } else if (const QByteArray& data = caches.interData(w); !data.isEmpty()) {
        raw.loadFromData(data, f.size, QFont::PreferNoHinting);
        if (raw.isValid()) caches.baseFonts.emplace(w, raw);
    }
    if (!raw.isValid()) {
        QFont q(QStringLiteral("Inter"));
        q.setWeight(qtWeight(w));
        q.setPixelSize(std::max(1, int(std::lround(f.size))));
        q.setHintingPreference(QFont::PreferNoHinting);
        raw = QRawFont::fromFont(q);
        if (raw.isValid()) raw.setPixelSize(f.size);
    }
    caches.rawFonts.emplace(k, raw);
    return raw;
}

QRawFont symbolFont(qreal pixelSize) {
    TextCaches& caches = TextCaches::instance();
    auto it = caches.symbolFonts.find(pixelSize);
    if (it != caches.symbolFonts.end()) return it->second;
    QRawFont raw;
    if (const QByteArray& data = caches.symbolData(); !data.isEmpty())
        raw.loadFromData(data, pixelSize, QFont::PreferNoHinting);
    caches.symbolFonts.emplace(pixelSize, raw);
    return raw;
}

}  // namespace orvel::ui
