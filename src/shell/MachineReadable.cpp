/*
 * Gives other programs the state of one model, as JSON or as metrics, on standard output or in a
 * file. The source supplies the model, the whole text is made from it, and only then is anything
 * written.
 */
#include "shell/MachineReadable.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "cards/JsonReport.h"
#include "cards/MetricsReport.h"
#include "platform/runtime/TextFile.h"
#include "sources/Shell.h"

namespace orvel {

std::string machineReadableText(const BatteryModel& model, const MachineReadableRequest& request) {
    if (request.format == MachineFormat::metrics) return cards::metricsReport(model);
    cards::JsonReportOptions options;
    options.apps = request.apps;
    return cards::jsonReport(model, options);
}

int runMachineReadable(const ModelSource& source, const MachineReadableRequest& request,
                       bool lastUse) {
    // Metrics do not use the apps flag, so setting it with that format costs no app sample.
    const auto model = source(request.apps && request.format == MachineFormat::json);
    const std::string text = machineReadableText(*model, request);
    int status = 0;
    if (request.output) {
        // A collector reads the file as another user while this one replaces it.
        Replacement how;
        how.mode = 0644;
        if (!replaceFile(request.output->toLocal8Bit().constData(), text, how)) {
            std::fprintf(stderr, "orvel: не удалось записать %s\n",
                         request.output->toUtf8().constData());
            // The failure is kept as the status rather than returned at once, so the tools are
            // still stopped below.
            status = 1;
        }
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    if (lastUse) Shell::stopAll();
    return status;
}

int runMachineReadable(Backend backend, const MachineReadableRequest& request,
                       const HeadlessHistory& history, bool lastUse) {
    // Moves the backend out, so this source is good for one call, which is what the overload above
    // makes.
    const auto source = [&backend, &history](bool details) {
        return settledModel(std::move(backend), details, std::chrono::seconds(15), history.journal);
    };
    return runMachineReadable(source, request, lastUse);
}

}  // namespace orvel
