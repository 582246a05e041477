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

// A root modifier puts its objects into a new table at every rebuild: tables are compared by
// what they hold, the objects themselves by identity.
bool Environment::sameValues(const Environment& o) const {
    const Data& a = *d_;
    const Data& b = *o.d_;
    auto sameObjects = [&] {
        if (a.objects == b.objects) return true;
        const bool aEmpty = !a.objects || a.objects->empty();
        const bool bEmpty = !b.objects || b.objects->empty();
        return aEmpty || bEmpty ? aEmpty && bEmpty : *a.objects == *b.objects;
    };
    return &a == &b || (a.scheme == b.scheme && a.font == b.font && a.foreground == b.foreground &&
                        a.lineLimit == b.lineLimit && a.multiline == b.multiline &&
                        a.monoDigits == b.monoDigits && a.enabled == b.enabled && sameObjects());
}

std::uint64_t Environment::valuesHash() const {
    const Data& d = *d_;
    Signature objects;
    if (d.objects)
        for (const auto& [type, object] : *d.objects)
            objects.add(std::uint64_t(type.hash_code()))
                .add(std::uint64_t(reinterpret_cast<std::uintptr_t>(object.get())));
    return Signature()
        .add(int(d.scheme))
        .add(d.font)
        .add(d.foreground)
        .add(d.lineLimit.value_or(-1))
        .add(int(d.multiline))
        .add(d.monoDigits)
        .add(d.enabled)
        .add(objects.value())
        .value();
}

}  // namespace orvel::ui
