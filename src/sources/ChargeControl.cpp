#include "sources/ChargeControl.h"

namespace orvel {

std::string chargeLimitText(const ChargeControl& control) {
    if (control.inhibited) return "Зарядка отключена";
    if (!control.enabled) return "Нет";
    // A start of 0 is no threshold: charging resumes as soon as the charge drops.
    if (control.start && *control.start > 0)
        return std::to_string(*control.start) + "–" + std::to_string(control.end) + "\u00a0%";
    return "до " + std::to_string(control.end) + "\u00a0%";
}

}  // namespace orvel
