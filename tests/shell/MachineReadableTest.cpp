// `--json` and `--metrics` of every kind of machine Orvel reads, checked by the tools their
// readers use: the JSON against its schema (python3-jsonschema), the metrics with
// `promtool check metrics`. The machines: the captured Macs, the simulated Mac after
// ten minutes, Linux sysfs captures and the power daemon's mock on a private bus.

#include "shell/MachineReadable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "PrivateBus.h"
#include "model/MachineBackend.h"
#include "platform/Machines.h"
#include "platform/linux/LinuxBackend.h"
#include "platform/linux/PowerDaemon.h"
#include "platform/linux/SysfsPower.h"
#include "platform/replayed/MachineRoot.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures(ORVEL_FIXTURES);
// The schema lies outside the fixtures folder: the path climbs two levels from it and goes down
// into schemas, so moving either folder breaks the validation.
const fs::path kSchema = kFixtures / ".." / ".." / "schemas" / "orvel-report.schema.json";
// The program is run from the build tree, so it has to be built before the program test runs; the
// model tests call the library in-process and do not need it.
const fs::path kOrvel = fs::path(ORVEL_BINARY_DIR) / "src" / "shell" / "orvel";

// Every file is parsed strictly (no NaN, no duplicate keys) and validated; each error is
// printed with its file and place.
constexpr char kValidate[] = R"(
import json, sys, jsonschema
def strict_pairs(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)): raise ValueError("duplicate key")
    return dict(pairs)
def no_constant(name): raise ValueError("not JSON: " + name)
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
bad = 0
for name in sys.argv[2:]:
    with open(name, encoding="utf-8") as f:
        document = json.load(f, object_pairs_hook=strict_pairs, parse_constant=no_constant)
    for error in validator.iter_errors(document):
        bad += 1
        print(name, "/".join(map(str, error.absolute_path)), error.message)
sys.exit(1 if bad else 0)
)";

// A status of -1 stands both for a program that never started and for one that crashed, so neither
// can be mistaken for the exit codes 0, 1 and 2 that the tests compare with.
struct ProcessRun {
    int status = -1;
    std::string output;
};

// Runs a program and blocks until it ends, with up to 10 s to start and 120 s to finish. Standard
// error is merged into the output, so a Python traceback or a message from orvel shows up in the
// text of a failed expectation.
ProcessRun run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return {};
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

// Asks the same interpreter that later runs the validation, since a module installed for another
// Python on the path would not help. A missing interpreter gives status -1 and so also counts as
// not installed.
bool jsonschemaInstalled() {
    return run("/usr/bin/python3", {"-c", "import jsonschema"}).status == 0;
}

// Empty when the tool is not on the path, which the caller turns into a skip.
QString promtool() {
    return QStandardPaths::findExecutable("promtool");
}

Backend macFixture(const std::string& name) {
    return machineBackend(std::make_shared<MachineRoot>(kFixtures / "machines" / name));
}

// What each machine's settled model gives, by the machine's name.
class MachineReadableTest : public ::testing::Test {
  protected:
    // Writes one model in both formats, so the JSON and the metrics describe the same state. The
    // name becomes the file stem and is kept in names_, which drives both validators; it must be
    // unique, or a later machine overwrites an earlier one's files.
    void add(const std::string& name, const BatteryModel& model) {
        const fs::path base = fs::path(dir_.path().toStdString()) / name;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // on disk before another process reads it.
        std::ofstream(base.string() + ".json") << machineReadableText(model, {});
        std::ofstream(base.string() + ".prom")
            << machineReadableText(model, {MachineFormat::metrics, false, std::nullopt});
        names_.push_back(name);
    }
    // A file that cannot be opened reads as empty text, so a mistyped name in the expected table
    // fails its searches instead of passing.
    std::string read(const std::string& file) const {
        std::ifstream in(fs::path(dir_.path().toStdString()) / file);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // Returns void because the ASSERT macros inside need it. They leave only this function, so the
    // caller has to wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void addEveryMachine() {
        for (const char* name :
             {"charging-macbook", "discharging-macbook", "full-on-adapter", "no-battery"})
            add(std::string("mac-") + name, *settledModel(macFixture(name), false));

        // With a journal: the capacity history and the stored span are filled.
        const fs::path journal = fs::path(dir_.path().toStdString()) / "journal";
        // The journal does not exist beforehand, as the folder is new for each test; that is why
        // the expected table asks for exactly one capacity point.
        add("mac-with-journal", *settledModel(macFixture("discharging-macbook"), false,
                                              std::chrono::seconds(15), journal));

        SimulatedMac::Options options;
        options.seed = 5;
        add("simulated", *simulatedModel(options, std::chrono::minutes(10), false));

        for (const char* tree : {"charge-discharging", "energy-charging", "not-charging-on-ac"}) {
            auto sysfs = std::make_shared<SysfsPower>(kFixtures / "sysfs" / tree);
            add(std::string("sysfs-") + tree,
                *settledModel(linuxBackend(sysfs, nullptr), false, std::chrono::seconds(15)));
        }

        // The power daemon's mock, a battery discharging through it; the kernel has none.
        test::PrivateBus bus;
        ASSERT_TRUE(bus.ok());
        ASSERT_TRUE(bus.startTemplate("upower", PowerDaemon::service, R"({"OnBattery": true})"));
        // The battery's name has quotes and Cyrillic letters on purpose: the metrics must escape
        // the quotes inside a label value, as the expected table checks. The charge of 63.0
        // percent has to come out there as the ratio 0.63.
        ASSERT_NE(
            bus.call({"--dest", PowerDaemon::service, "--object-path", "/org/freedesktop/UPower",
                      "--method", "org.freedesktop.DBus.Mock.AddDischargingBattery", "mock_BAT",
                      "Тестовая \"батарея\"", "63.0", "9000"}),
            "");
        const QString connectionName = QStringLiteral("orvel-machine-readable-test");
        {
            // The inner block drops this connection object and the daemon holding it before the
            // disconnect below, because Qt keeps a bus connection open while objects still refer
            // to it.
            QDBusConnection connection = QDBusConnection::connectToBus(
                QString::fromStdString(bus.address()), connectionName);
            ASSERT_TRUE(connection.isConnected());
            auto daemon = std::make_shared<PowerDaemon>(connection);
            QElapsedTimer waited;
            waited.start();
            // No event loop runs in a test, so D-Bus replies are delivered only while events are
            // processed here by hand. The loop ends at the first snapshot or after 15 s, and the
            // assertion after it tells the two apart.
            while (!daemon->snapshot() && waited.elapsed() < 15000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_TRUE(daemon->snapshot()) << "the daemon's battery was not read";
            auto sysfs = std::make_shared<SysfsPower>(kFixtures / "sysfs" / "no-battery");
            add("power-daemon",
                *settledModel(linuxBackend(sysfs, daemon), false, std::chrono::seconds(15)));
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }

    QTemporaryDir dir_;
    std::vector<std::string> names_;
};

TEST_F(MachineReadableTest, EveryMachineValidatesAgainstTheSchemaAndPromtool) {
    if (!jsonschemaInstalled()) GTEST_SKIP() << "python3-jsonschema is not installed";
    if (promtool().isEmpty()) GTEST_SKIP() << "promtool (prometheus) is not installed";
    ASSERT_NO_FATAL_FAILURE(addEveryMachine());

    // With -c, Python puts "-c" itself in sys.argv[0], so the schema is argv[1] and the reports
    // follow from argv[2]. One process checks all the reports and prints each schema error before
    // it fails.
    QStringList args{"-c", kValidate, QString::fromStdString(kSchema.string())};
    for (const auto& name : names_) args << dir_.filePath(QString::fromStdString(name + ".json"));
    const ProcessRun validated = run("/usr/bin/python3", args);
    EXPECT_EQ(validated.status, 0) << validated.output;

    // The metrics go in through standard input, one process per machine, which the run helper has
    // no way to do.
    for (const auto& name : names_) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(dir_.filePath(QString::fromStdString(name + ".prom")));
        p.start(promtool(), {"check", "metrics"});
        ASSERT_TRUE(p.waitForFinished(60000)) << name;
        // promtool fails on lint problems too (units, suffixes, HELP), not only on syntax.
        EXPECT_EQ(p.exitCode(), 0) << name << ": " << p.readAll().toStdString();
    }

    // What each kind of machine contributes, so none of them passes by being empty.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"mac-discharging-macbook.json", {"\"percent\": 64", "\"cycle_count\": 187"}},
        {"mac-no-battery.json", {"\"battery_available\": false", "\"percent\": null"}},
        {"mac-with-journal.json", {"\"capacity_points\": 1", "\"design_capacity_mah\": 6249"}},
        {"simulated.json",
         {"\"unplugged_at\": ", "\"power_w\": ", "\"measures\": \"battery_power\""}},
        {"sysfs-charge-discharging.prom", {"orvel_battery_charge_ratio", "platform=\"linux\""}},
        {"power-daemon.prom",
         {"orvel_battery_charge_ratio{battery=\"Тестовая \\\"батарея\\\"\"} 0.63",
          "orvel_battery_remaining_energy_joules"}},
        {"power-daemon.json", {"\"status\": \"discharging\"", "\"remaining_wh\": "}},
    };
    // The keys carry the extension, so each row chooses which of the machine's two formats is
    // searched.
    for (const auto& [file, parts] : expected) {
        const std::string text = read(file);
        for (const auto& part : parts)
            EXPECT_NE(text.find(part), std::string::npos) << file << " lacks " << part << "\n"
                                                          << text;
    }
}

// The program itself: the apps are sampled only when asked for, and the file is replaced
// whole.
TEST(MachineReadableProgramTest, AppsOnlyWhenAskedAndTheOutputFile) {
    QTemporaryDir dir;
    const QString machine =
        QString::fromStdString((kFixtures / "machines" / "discharging-macbook").string());
    const QString orvel = QString::fromStdString(kOrvel.string());
    // Child processes inherit this variable, so state that orvel keeps under XDG_STATE_HOME lands
    // in the temporary folder and not in the user's own.
    qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());

    const ProcessRun plain = run(orvel, {"--machine", machine, "--json"});
    ASSERT_EQ(plain.status, 0) << plain.output;
    // The key must be present with a null value: apps that were not sampled are reported as
    // unknown, not left out.
    EXPECT_NE(plain.output.find("\"apps\": null"), std::string::npos);

    const ProcessRun apps = run(orvel, {"--machine", machine, "--json", "--apps"});
    ASSERT_EQ(apps.status, 0) << apps.output;
    EXPECT_NE(apps.output.find("\"name\": \"Google Chrome\""), std::string::npos) << apps.output;

    const QString file = dir.filePath("orvel.prom");
    const ProcessRun written = run(orvel, {"--machine", machine, "--metrics", "--output", file});
    ASSERT_EQ(written.status, 0) << written.output;
    std::ifstream in(file.toStdString());
    const std::string metrics((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(metrics.find("orvel_battery_cycles{"), std::string::npos) << metrics;
    // The filter lists files only, so a state folder created in the same place does not disturb
    // the comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"orvel.prom"})
        << "nothing left beside it";
    EXPECT_EQ(fs::status(file.toStdString()).permissions() & fs::perms::others_read,
              fs::perms::others_read)
        << "a collector running as another user reads it";

    // Status 2 marks options that do not go together: two formats at once, apps with metrics, a
    // report with JSON, or an output file with no format chosen.
    for (const QStringList& wrong :
         {QStringList{"--json", "--metrics"}, QStringList{"--metrics", "--apps"},
          QStringList{"--report", "--json"}, QStringList{"--output", file}})
        EXPECT_EQ(run(orvel, QStringList{"--machine", machine} + wrong).status, 2)
            << wrong.join(' ').toStdString();
    // These options are valid but the target's folder does not exist, so the failure comes from
    // writing and gives 1, distinct from the 2 of wrong usage.
    EXPECT_EQ(run(orvel, {"--machine", machine, "--metrics", "--output",
                          dir.filePath("missing/orvel.prom")})
                  .status,
              1);
}

}  // namespace
}  // namespace orvel
