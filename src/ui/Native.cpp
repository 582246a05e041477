/*
 * Makes real Qt widgets for views that ask for them, keeps them from pass to pass, and measures
 * and paints them. NativeNode reaches its widget through NativeHost::obtain, which makes it on
 * first request and marks it used. A pass runs from beginPass, which clears the marks, to endPass,
 * which deletes each widget not requested in between.
 */
#include "ui/Native.h"

#include "ui/Damage.h"
#include "ui/Nodes.h"

#include <atomic>

#include <QPainter>

namespace orvel::ui {

using namespace detail;

NativeHost::~NativeHost() {
    // The QPointer is null if Qt has already deleted the widget, for instance along with its
    // parent, and deleting null does nothing.
    for (auto& [k, e] : entries_) delete e.widget.data();
}

NativeHost::Entry& NativeHost::obtain(const NativeSpec& config) {
    auto it = entries_.find(config.identity);
    if (it == entries_.end()) {
        Entry e;
        if (config.makeCoordinator) e.coordinator = config.makeCoordinator();
        if (config.make) e.widget = config.make(e.coordinator.get());
        if (e.widget) {
            e.widget->hide();
            e.widget->setParent(parent_);
            // A first update with a default environment gives the widget its content before it is
            // measured.
            if (config.update)
                config.update(e.widget, NativeContext{Environment(), 1, e.coordinator.get()});
        }
        // The entry is stored even if no widget was made, so making it is not tried again on each
        // request.
        it = entries_.emplace(config.identity, std::move(e)).first;
    }
    it->second.used = true;
    return it->second;
}

void NativeHost::beginPass() {
    for (auto& [k, e] : entries_) e.used = false;
}

void NativeHost::endPass() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.used) {
            // The widget goes before its entry, and so before the coordinator it may still refer
            // to.
            delete it->second.widget.data();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

namespace detail {

QSizeF NativeNode::sizeThatFits(const Proposal& p, LayoutContext& c, const Environment&) const {
    QWidget* w = c.nativeHost ? c.nativeHost->obtain(spec_).widget.data() : nullptr;
    if (spec_.sizeThatFits) return spec_.sizeThatFits(p, w);
    QSizeF hint = w ? QSizeF(w->sizeHint()) : QSizeF(100, 22);
    return hint;
}

void NativeNode::draw(QPainter& p, const Placed& self, DrawContext& dc) const {
    if (!dc.paintNativeWidgets || !dc.nativeHost) return;
    auto& e = dc.nativeHost->obtain(spec_);
    if (!e.widget) return;
    // The widget keeps its unscaled size here and the painter carries any scale effect, so it
    // must not scale its own fonts as a live, re-sized widget does.
    if (spec_.update) spec_.update(e.widget, NativeContext{self.env, 1, e.coordinator.get()});
    e.widget->resize(self.rect.size().toSize());
    p.save();
    p.translate(self.rect.topLeft());
    // DrawChildren alone leaves out the widget's window background, so what was painted beneath
    // stays visible.
    e.widget->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.restore();
}

DrawSignature NativeNode::drawSignature(const Placed&, const InteractionState&,
                                        bool paintNativeWidgets) const {
    // Live widgets paint themselves; a picture of one can change at any time.
    static std::atomic<std::uint64_t> drawn{0};
    if (!paintNativeWidgets) return {};
    // The counter makes every signature differ from the one before, so a painted widget never
    // passes for unchanged.
    return {Signature().add(0x4Eu).add(++drawn).value(), 0, 0, true};
}

}  // namespace detail

View nativeView(NativeSpec config) {
    return View(std::make_shared<NativeNode>(std::move(config)));
}

}  // namespace orvel::ui
