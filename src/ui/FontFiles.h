#pragma once

// Where the text engine's fonts come from: Inter's and the symbol font's files (mapped, not
// read), and fonts of the system for what Inter lacks. Internal to the text engine.

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QRawFont>
#include <QString>

#include <vector>

#include "ui/Font.h"

namespace orvel::ui::detail {

// The file of Inter at a weight; empty when none is installed.
QString interFile(Weight w);
// The symbol font's file.
QString symbolFontFile();

QFont::Weight qtWeight(Weight w);

// A font file mapped read-only: only the pages the rasteriser reads become resident.
class MappedFont {
  public:
    explicit MappedFont(const QString& path) : file_(path) {
        if (path.isEmpty() || !file_.open(QIODevice::ReadOnly)) return;
        if (const uchar* p = file_.map(0, file_.size()))
            data_ =
                QByteArray::fromRawData(reinterpret_cast<const char*>(p), qsizetype(file_.size()));
        else
            data_ = file_.readAll();
    }
    const QByteArray& data() const { return data_; }

  private:
    QFile file_;
    QByteArray data_;
};

// Fonts that cover what Inter lacks (symbols, other scripts, emoji), at a size and weight.
const std::vector<QRawFont>& fallbackFonts(qreal size, Weight w);

}  // namespace orvel::ui::detail
