// Pictures and the text report without a desktop, from the machine fixtures.

#include "shell/Headless.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>

#include "../support/TestModel.h"
#include "TemporarySettings.h"
#include "platform/replayed/MachineRoot.h"
#include "ui/Hosting.h"

namespace orvel {
namespace {

// Machines are recorded as folders under the fixtures, and the name picks one of them.
std::shared_ptr<const Machine> fixture(const char* name) {
    return std::make_shared<MachineRoot>(std::filesystem::path(ORVEL_FIXTURES) / "machines" / name);
}

// Empty lines are dropped, so the indexes used below count only lines with text.
QStringList lines(const std::string& text) {
    return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
}

// Keeps the report's order, so comparing the result checks which sections there are and their
// sequence; mid(3) cuts off the "== " mark.
QStringList headings(const QStringList& all) {
    QStringList out;
    for (const QString& l : all)
        if (l.startsWith("== ")) out << l.mid(3);
    return out;
}

// Pictures go into the fresh settings folder too.
class HeadlessTest : public TemporarySettingsTest {
  protected:
    // Gives only the path; nothing is created there.
    QString file(const char* name) const { return dir_.filePath(name); }
};

TEST_F(HeadlessTest, PanelSizes) {
    EXPECT_EQ(parsePanelSize("1150x765"), QSizeF(1150, 765));
    EXPECT_EQ(parsePanelSize("850X1010"), QSizeF(850, 1010));
    EXPECT_EQ(parsePanelSize("380×300"), QSizeF(380, 300));
    EXPECT_EQ(parsePanelSize("394.5x406"), QSizeF(394.5, 406));
    // Both sides must be there and positive, nothing may follow them, and there is an upper bound
    // that 100000 exceeds.
    for (const char* bad :
         {"", "1150", "x765", "1150x", "0x765", "-5x10", "1150x765x2", "abc", "100000x100000"})
        EXPECT_FALSE(parsePanelSize(bad)) << bad;
    EXPECT_EQ(defaultPanelSize(false), QSizeF(394, 406));
    EXPECT_EQ(defaultPanelSize(true), QSizeF(1150, 765));
}

TEST_F(HeadlessTest, ReportOfADischargingMac) {
    const auto model = settledModel(fixture("discharging-macbook"), true);
    // Stops here if the model has not settled; otherwise the rows missing further down would look
    // like a fault in the report.
    ASSERT_TRUE(model->available.get());
    ASSERT_FALSE(model->apps.get().empty()) << "one app sample was awaited";
    ASSERT_TRUE(model->session.get()) << "the session read was awaited";
    const QStringList all = lines(panelReport(*model));
    ASSERT_GE(all.size(), 8);

    EXPECT_EQ(all[0], "Orvel · 64%");
    EXPECT_EQ(all[1], "Работа от аккумулятора");
    // The four tiles follow the title and the status directly, before the first heading. A tab
    // parts a title from its value.
    EXPECT_EQ(all.mid(2, 4), (QStringList{"Осталось\t3 ч 54 мин", "Расход сейчас\t10.5 Вт",
                                          "Здоровье батареи\t91.0%", "Температура\t31.1 °C"}));
    EXPECT_EQ(headings(all), (QStringList{"Время работы", "Расход энергии · 30 мин",
                                          "Здоровье аккумулятора", "Источник питания", "Приложения",
                                          "Мощность и ток", "Энергосбережение", "Устройство"}));
    for (const char* line : {
             "  заряд был 86%",                 // a row's hint, on its own line
             "Израсходовано\t22%",              // a row
             "Собираю данные…",                 // the chart's placeholder
             "Циклы перезарядки\t187 из 1000",  // health
             "Не дают Mac уснуть\tpowerd · coreaudiod · caffeinate",
             "Google Chrome\t21.7",             // an app and its impact
             "Напряжение\t11.61 В",             // a big stat with its unit
             "Сон дисплея\t2 мин",              // a setting
             "Открыть настройки аккумулятора",  // the link
             "Модель Mac\tMacBookPro18,3",      // identity
             "Серийный номер\tF8Y21470AZ7Q1LXBJ",
         })
        EXPECT_TRUE(all.contains(line)) << line;
    EXPECT_FALSE(all.contains("Данные аккумулятора недоступны")) << "a reading is there";
}

TEST_F(HeadlessTest, ReportWithoutABattery) {
    const auto model = settledModel(fixture("no-battery"), true);
    ASSERT_FALSE(model->available.get());
    const QStringList all = lines(panelReport(*model));
    EXPECT_EQ(all[0], "Orvel · Аккумулятор недоступен");
    EXPECT_TRUE(all.contains("Данные аккумулятора недоступны"));
    // Without a battery only three sections remain, and the device comes before the energy
    // settings, the other way round from the report with a battery.
    EXPECT_EQ(headings(all), (QStringList{"Приложения", "Устройство", "Энергосбережение"}));
    EXPECT_TRUE(all.contains("Final Cut Pro\t31.2"));
    EXPECT_TRUE(all.contains("Модель Mac\tMac14,13"));
    for (const QString& l : all) EXPECT_FALSE(l.startsWith("Осталось\t")) << "no tiles";
}

TEST_F(HeadlessTest, ReportOfTheChartCountsItsPoints) {
    BatterySnapshot s;
    s.percent = 50;
    s.voltage = 12;
    s.batteryPower = 6;
    testing::TestModel m(s);
    // Four samples, oldest first, taken 4, 3, 2 and 1 minutes ago at 6, 7, 8 and 9 W. Their mean
    // is 30 / 4 = 7.5 W, the figure expected below.
    std::vector<PowerSample> history;
    for (int i = 0; i < 4; ++i)
        history.push_back({addSeconds(m.now(), -60.0 * (4 - i)), 6.0 + i, 50});
    m->history.set(history);
    const QStringList all = lines(panelReport(*m));
    // indexOf wants the expression to match the whole line, so the trailing .* is needed to take
    // in the rest of the heading.
    const int chart = all.indexOf(QRegularExpression("== Расход энергии.*"));
    ASSERT_GE(chart, 0);
    EXPECT_EQ(all[chart + 1], "точек\t4");
    EXPECT_EQ(all[chart + 2], "среднее 7.5 Вт");
    // The next heading follows at once: the chart gives its count and its mean and no other line.
    EXPECT_TRUE(all[chart + 3].startsWith("== "));
}

TEST_F(HeadlessTest, Durations) {
    using std::chrono::seconds;
    // Parts add up: 1h30m is 3600 + 1800 = 5400 seconds. Zero is allowed, and so is exactly one
    // day.
    const std::pair<const char*, long> good[] = {
        {"30m", 1800}, {"90s", 90}, {"1h30m", 5400}, {"2h", 7200},
        {"1m30s", 90}, {"0s", 0},   {"24h", 86400},
    };
    for (const auto& [text, expected] : good)
        EXPECT_EQ(parseDuration(text), seconds(expected)) << text;
    // A unit is required, in lower case, with no spaces, signs or fractions. More than a day is
    // refused, also when it is reached through minutes: 1h1441m is 3600 + 86460 = 90060 seconds
    // against 86400.
    for (const char* bad : {"", "30", "m", "30 m", "-5m", "1.5h", "30min", "25h", "1h1441m",
                            "9999999h", "30M", " 30m"})
        EXPECT_FALSE(parseDuration(bad)) << bad;
}

// The report after half an hour of simulated time: the chart is full and every figure
// that needs a session or an average has one.
TEST_F(HeadlessTest, ReportAfterASimulatedHalfHour) {
    // A fixed seed, so that each run simulates the same course.
    SimulatedMac::Options options;
    options.seed = 5;
    const auto model = simulatedModel(options, std::chrono::minutes(30), true);
    const QStringList all = lines(panelReport(*model));
    // Gives the first row with exactly this title, since the tab keeps a longer title from
    // matching. A row that is not there gives an empty string, which the checks below tell apart
    // from a row that shows a dash for want of a figure.
    const auto value = [&](const QString& title) {
        for (const QString& l : all)
            if (l.startsWith(title + "\t")) return l.mid(title.size() + 1);
        return QString();
    };
    // Half an hour is 1800 seconds; 181 points fit steps of ten seconds with both ends counted,
    // 1800 / 10 + 1.
    EXPECT_EQ(value("точек"), "181");
    EXPECT_FALSE(all.contains("Собираю данные…"));
    // filter also accepts a match inside a line, so the anchors are needed to hold the whole line
    // to this form with one decimal.
    EXPECT_TRUE(all.filter(QRegularExpression("^среднее \\d+\\.\\d Вт$")).size() == 1)
        << all.join('\n').toStdString();
    for (const char* row :
         {"Средняя за 30 мин", "Отключён от сети", "Прошло всего", "Активная работа",
          "Израсходовано", "Расход при работе", "На полном заряде", "По нагрузке за 30 мин"}) {
        EXPECT_FALSE(value(row).isEmpty()) << row;
        EXPECT_NE(value(row), "—") << row;
    }
    // Longer than the 30 minutes simulated, so this time is not counted from the start of the
    // simulation.
    EXPECT_EQ(value("Прошло всего"), "2 ч");
    EXPECT_FALSE(headings(all).isEmpty());
}

TEST_F(HeadlessTest, PicturesHaveExactlyThePanelsPixels) {
    // Without a size the mode's default applies, the same figures as defaultPanelSize gives; a
    // size that is passed takes its place.
    struct Case {
        const char* mode;
        std::optional<QString> size;
        QSize pixels;
    };
    for (const Case& c :
         {Case{"compact", std::nullopt, {394, 406}}, Case{"expanded", std::nullopt, {1150, 765}},
          Case{"expanded", QString("850x1010"), {850, 1010}}}) {
        // Each round writes over the same file. The three sizes differ, so a picture left from the
        // round before cannot pass for the new one.
        const QString png = file("panel.png");
        ASSERT_EQ(runHeadless(fixture("charging-macbook"), QString(c.mode), png, QString("Светлая"),
                              c.size, false),
                  0);
        const QImage img(png);
        ASSERT_EQ(img.size(), c.pixels) << c.mode;
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << "outside the rounded corner";
        // The light window background inside.
        EXPECT_EQ(img.pixelColor(c.pixels.width() / 2, c.pixels.height() - 3).rgb(),
                  QColor(236, 236, 236).rgb());
    }
}

TEST_F(HeadlessTest, RefusesUnknownThemesAndSizes) {
    const QString png = file("never.png");
    // Arguments that cannot be understood give 2, here a theme name and then a size. Both calls
    // would write to the same path, so one look afterwards shows that neither left a picture.
    EXPECT_EQ(runHeadless(fixture("charging-macbook"), QString("compact"), png, QString("тёмная"),
                          std::nullopt, false),
              2);
    EXPECT_EQ(runHeadless(fixture("charging-macbook"), QString("compact"), png, std::nullopt,
                          QString("big"), false),
              2);
    EXPECT_FALSE(QFile::exists(png));
    // Here the arguments are fine but the folder does not exist, so the picture cannot be saved,
    // which gives 1 and not 2.
    EXPECT_EQ(runHeadless(fixture("charging-macbook"), QString("compact"),
                          file("missing/folder/x.png"), std::nullopt, std::nullopt, false),
              1);
}

}  // namespace
}  // namespace orvel
