// Draws every card for the machine fixtures, light and dark, into <build>/pictures/<machine>/
// for looking at, and checks that no text leaves its card.

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "cards/Cards.h"
#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"
#include "platform/replayed/MachineRoot.h"
#include "ui/Hosting.h"
#include "ui/Layout.h"

namespace orvel::cards {
namespace {

using namespace orvel::ui;

// The name becomes the file name and labels failures. Only the width is given; the height comes
// from measuring the view.
struct Picture {
    const char* name;
    View view;
    qreal width;
};

class CardPictures : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        // Must come before any layout, since text sizes depend on the fonts.
        ensureFonts();
        // The fixture's power log is stamped relative to the wall clock.
        runtime = std::make_shared<ManualRuntime>(std::chrono::system_clock::now());
        model = BatteryModel::create(
            runtime, std::make_shared<MachineRoot>(std::filesystem::path(ORVEL_FIXTURES) /
                                                   "machines" / GetParam()));
        // Set before the queued work runs, so that work already sees the details as shown.
        model->detailsVisible.set(true);
        // Posted work first, then the background jobs to their end, so the cards draw loaded data
        // rather than a waiting state.
        runtime->runPosted();
        runtime->completeAllBackground();
        // Half an hour of varied draw, one sample every ten seconds.
        std::vector<PowerSample> history;
        const Date now = runtime->now();
        // 181 samples, oldest first, the last one at now.
        for (int i = 180; i >= 0; --i) {
            const double t = i / 180.0;
            // A wave between 4.5 and 9.5 W, with 5 W on top for four samples in every 37, gives
            // the chart both slopes and sharp peaks.
            const double watts = 7 + 2.5 * std::sin(t * 9) + (i % 37 < 4 ? 5 : 0);
            history.push_back({addSeconds(now, -10.0 * i), watts, 65});
        }
        // Comes after the loading above, so that cannot replace the made-up history.
        model->history.set(history);
        // The card functions take no model; the views find it through this environment.
        env.setObject<BatteryModel>(model);
    }

    // Returns void because ASSERT_GT in its body requires it. A failure there ends this call, not
    // the test that made it.
    void draw(const std::vector<Picture>& pictures, const QString& folder);

    std::shared_ptr<ManualRuntime> runtime;
    std::shared_ptr<BatteryModel> model;
    Environment env;
};

TEST_P(CardPictures, EveryCardLightAndDark) {
    const qreal column = 335;  // a column of the two-column dashboard
    const std::vector<Picture> pictures = {
        {"live", liveCard(), column},
        {"power-source", powerSourceCard(), column},
        {"runtime", runtimeCard(), column},
        {"health", healthCard(), column},
        {"chart", powerChartCard(85, false), column},
        {"apps", appsCard(), column},
        {"settings", settingsCard(false, {}), column},
        {"settings-grid", settingsCard(true, {}), 2 * column + 10},
        {"identity", identityCard(), column},
    };
    const QString folder = QString(ORVEL_BINARY_DIR) + "/pictures/" + GetParam();
    QDir().mkpath(folder);
    draw(pictures, folder);

    // A short list of apps puts each bar inline, between the name and the number.
    auto apps = model->apps.get();
    // On a shorter list, resize would add blank apps instead of cutting.
    ASSERT_GE(apps.size(), 6u);
    apps.resize(6);
    model->apps.set(apps);
    draw({{"apps-six", appsCard(), column}}, folder);
}

void CardPictures::draw(const std::vector<Picture>& pictures, const QString& folder) {
    for (const auto& p : pictures) {
        LayoutContext ctx;
        // Width fixed, height open: the card reports the height it needs.
        const QSizeF ideal = ctx.measure(p.view, Proposal{p.width, std::nullopt}, env);
        // Catches a card that came out empty or collapsed.
        ASSERT_GT(ideal.height(), 40) << p.name;
        // Rounded up, so a fractional height does not squeeze the last line.
        const QSizeF size(p.width, std::ceil(ideal.height()));

        // Every text stays inside the card's padding.
        const auto placed = layout(p.view, size, ColorScheme::light, env);
        // Node rectangles are mapped to the card's own coordinates before comparing. Text must
        // keep 14 from the sides and 11 from top and bottom; the 0.01 absorbs floating-point
        // error.
        visit(placed.root, [&](const Placed& node, const QTransform& toRoot) {
            if (node.node->role() != NodeRole::text) return;
            const QRectF r = toRoot.mapRect(node.rect);
            EXPECT_GE(r.left(), 14 - 0.01) << p.name;
            EXPECT_LE(r.right(), size.width() - 14 + 0.01) << p.name;
            EXPECT_GE(r.top(), 11 - 0.01) << p.name;
            EXPECT_LE(r.bottom(), size.height() - 11 + 0.01) << p.name;
        });

        for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            // The padding adds 10 on each side, hence the 20 added to the size below.
            const View framed = zstack({Color::windowBackground, p.view.padding(10)});
            const QString file =
                folder + "/" + p.name + (scheme == ColorScheme::dark ? "-dark" : "-light") + ".png";
            EXPECT_TRUE(renderToPng(framed, size + QSizeF(20, 20), file, 2.0, scheme, env))
                << file.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, CardPictures,
                         ::testing::Values("discharging-macbook", "charging-macbook",
                                           "full-on-adapter"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "full-on-adapter" becomes "fullonadapter". The parameter
                             // keeps its dashes for the folder paths.
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace orvel::cards
