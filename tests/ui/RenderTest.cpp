// Pictures: renders samples to PNG (look at them after a change) and checks
// that the basics of drawing land where the layout put them.
#include "Sample.h"

#include <gtest/gtest.h>

#include <QDir>

namespace orvel::ui {
namespace {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }
  static QString out(const QString& name) {
    QDir().mkpath(QStringLiteral(ORVEL_BINARY_DIR "/ui-pictures"));
    return QStringLiteral(ORVEL_BINARY_DIR "/ui-pictures/") + name;
  }
};

TEST_F(RenderTest, DashboardSampleInBothSchemes) {
  for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    View v = sample::dashboard(1000)
                 .fixedSize(false, true)
                 .padding(14)
                 .frame(FlexFrame{.maxWidth = kInfinity, .maxHeight = kInfinity,
                                  .alignment = Alignment::topLeading()})
                 .background(Color::windowBackground);
    QImage img = render(v, QSizeF(1028, 560), 2.0, scheme);
    ASSERT_EQ(img.size(), QSize(2056, 1120));
    const QString name = scheme == ColorScheme::dark ? "dashboard-dark.png" : "dashboard-light.png";
    EXPECT_TRUE(img.save(out(name)));
    // The window background shows at the bottom-right corner.
    QColor corner = img.pixelColor(img.width() - 2, img.height() - 2);
    EXPECT_EQ(corner, Color::windowBackground.resolve(scheme));
  }
}

TEST_F(RenderTest, CompactPanelWithBridgedButton) {
  for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    QImage img = render(sample::compactPanel(), QSizeF(394, 406), 2.0, scheme);
    const QString name = scheme == ColorScheme::dark ? "compact-dark.png" : "compact-light.png";
    EXPECT_TRUE(img.save(out(name)));
    // Corners are clipped by the rounded panel shape.
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(img.width() / 2, 4).alpha(), 255);
  }
}

}  // namespace
}  // namespace orvel::ui
