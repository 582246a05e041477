// Fonts of the view layer. The system font is Inter; sizes are in points,
// which are pixels at scale 1.
#pragma once

#include <QtGlobal>

#include <cstdint>

namespace orvel::ui {

enum class Weight : std::uint8_t { regular, medium, semibold, bold };
enum class FontDesign : std::uint8_t { standard, rounded, monospaced };

struct Font {
    qreal size = 13;
    Weight weight = Weight::regular;
    FontDesign design = FontDesign::standard;
    bool monospacedDigits = false;  // every digit in a cell of the widest digit

    static Font system(qreal size, Weight w = Weight::regular,
                       FontDesign d = FontDesign::standard) {
        return {size, w, d, false};
    }
    // The desktop's text styles.
    static Font body() { return system(13); }
    static Font callout() { return system(12); }
    static Font caption() { return system(10); }
    static Font caption2() { return system(10); }
    static Font footnote() { return system(10); }
    static Font subheadline() { return system(11); }
    static Font headline() { return system(13, Weight::bold); }
    static Font title3() { return system(15); }
    static Font title2() { return system(17); }
    static Font title() { return system(22); }

    Font weighted(Weight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    Font monospacedDigit() const {
        Font f = *this;
        f.monospacedDigits = true;
        return f;
    }
    friend bool operator==(const Font&, const Font&) = default;
};

// Loads Inter and the symbol font once (from the system font folders when the
// font configuration does not know them). Needs a QGuiApplication.
void ensureFonts();

}  // namespace orvel::ui
