#include "ui/Environment.h"

#include "ui/Damage.h"

namespace orvel::ui {

Environment::Environment() : d_(std::make_shared<const Data>()) {}

// Always a fresh copy: an identity never changes its contents, so layout
// caches keyed by it stay right.
Environment::Data& Environment::mut() {
    auto copy = std::make_shared<Data>(*d_);
    Data& ref = *copy;
    d_ = std::move(copy);
    return ref;
}

bool Environment::sameValues(const Environment& o) const {
    const Data& a = *d_;
    const Data& b = *o.d_;
    return &a == &b ||
           (a.scheme == b.scheme && a.font == b.font && a.foreground == b.foreground &&
            a.lineLimit == b.lineLimit && a.multiline == b.multiline &&
            a.monoDigits == b.monoDigits && a.enabled == b.enabled && a.objects == b.objects);
}

std::uint64_t Environment::valuesHash() const {
    const Data& d = *d_;
    return Signature()
        .add(int(d.scheme))
        .add(d.font)
        .add(d.foreground)
        .add(d.lineLimit.value_or(-1))
        .add(int(d.multiline))
        .add(d.monoDigits)
        .add(d.enabled)
        .add(std::uint64_t(reinterpret_cast<std::uintptr_t>(d.objects.get())))
        .value();
}

}  // namespace orvel::ui
