// Values that flow down the view tree: colour scheme, font, foreground style,
// text settings and environment objects (looked up by type). Cheap to copy;
// copy-on-write.
#pragma once

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

namespace orvel::ui {

class Environment {
  public:
    Environment();

    ColorScheme colorScheme() const { return d_->scheme; }
    Environment& setColorScheme(ColorScheme s) {
        mut().scheme = s;
        return *this;
    }

    // Default font of text and symbols below (body when never set).
    const Font& font() const { return d_->font; }
    Environment& setFont(const Font& f) {
        mut().font = f;
        return *this;
    }

    // Colour of text, symbols and un-filled shapes below (primary when never set).
    const Color& foreground() const { return d_->foreground; }
    Environment& setForeground(const Color& c) {
        mut().foreground = c;
        return *this;
    }

    std::optional<int> lineLimit() const { return d_->lineLimit; }
    Environment& setLineLimit(std::optional<int> n) {
        mut().lineLimit = n;
        return *this;
    }

    TextAlignment multilineTextAlignment() const { return d_->multiline; }
    Environment& setMultilineTextAlignment(TextAlignment a) {
        mut().multiline = a;
        return *this;
    }

    bool monospacedDigits() const { return d_->monoDigits; }
    Environment& setMonospacedDigits(bool on) {
        mut().monoDigits = on;
        return *this;
    }

    // Set by disabled controls; buttons below ignore input and draw dimmed.
    bool isEnabled() const { return d_->enabled; }
    Environment& setEnabled(bool on) {
        mut().enabled = on;
        return *this;
    }

    // Environment objects, one per type, injected once at the root.
    template <class T>
    std::shared_ptr<T> object() const {
        if (!d_->objects) return nullptr;
        auto it = d_->objects->find(std::type_index(typeid(T)));
        return it == d_->objects->end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }
    template <class T>
    Environment& setObject(std::shared_ptr<T> o) {
        if (object<T>() == o) return *this;
        Data& d = mut();
        auto objects =
            d.objects ? std::make_shared<Objects>(*d.objects) : std::make_shared<Objects>();
        (*objects)[std::type_index(typeid(T))] = std::move(o);
        d.objects = std::move(objects);
        return *this;
    }

    // Identity of the value (changes on every modification); used by layout caches.
    const void* identity() const { return d_.get(); }
    // Whether the two hold the same values (objects: the very same ones), whatever their
    // identities; and a hash that agrees with it.
    bool sameValues(const Environment& o) const;
    std::uint64_t valuesHash() const;

  private:
    using Objects = std::map<std::type_index, std::shared_ptr<void>>;
    struct Data {
        ColorScheme scheme = ColorScheme::light;
        Font font = Font::body();
        Color foreground = Color::primary;
        std::optional<int> lineLimit;
        TextAlignment multiline = TextAlignment::leading;
        bool monoDigits = false;
        bool enabled = true;
        // Shared between copies: every modifier below copies the rest of the data.
        std::shared_ptr<const Objects> objects;
    };
    Data& mut();
    std::shared_ptr<const Data> d_;
};

}  // namespace orvel::ui
