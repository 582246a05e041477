#include "ui/Environment.h"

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

}  // namespace orvel::ui
