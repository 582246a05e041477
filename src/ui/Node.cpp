// What every node does unless it says otherwise, and the empty view.
#include "ui/Nodes.h"

#include <QPainter>

namespace orvel::ui {

using namespace detail;

void Node::placeChildren(const QRectF&, const Proposal&, LayoutContext&, const Environment&,
                         std::vector<ChildPlacement>&) const {}

// Places the children at the origin in the given size and takes the first one, in placement order,
// that has a baseline. A child at top 20 with its baseline at 12 gives 32.
std::optional<qreal> Node::firstBaseline(QSizeF size, LayoutContext& c,
                                         const Environment& env) const {
    std::vector<ChildPlacement> out;
    placeChildren(QRectF(QPointF(0, 0), size), Proposal::exactly(size), c, env, out);
    for (const auto& ch : out)
        if (auto b = c.firstBaseline(ch.view, ch.rect.size(), ch.env)) return ch.rect.top() + *b;
    return std::nullopt;
}

std::optional<qreal> Node::lastBaseline(QSizeF size, LayoutContext& c,
                                        const Environment& env) const {
    std::vector<ChildPlacement> out;
    placeChildren(QRectF(QPointF(0, 0), size), Proposal::exactly(size), c, env, out);
    // Last means last in placement order, not lowest on the screen.
    for (auto it = out.rbegin(); it != out.rend(); ++it)
        if (auto b = c.lastBaseline(it->view, it->rect.size(), it->env)) return it->rect.top() + *b;
    return std::nullopt;
}

void Node::draw(QPainter& p, const Placed& self, DrawContext& dc) const {
    self.drawChildren(p, dc);
}

std::optional<QTransform> Node::childTransform(const Placed&) const {
    return std::nullopt;
}

DrawSignature Node::drawSignature(const Placed&, const InteractionState&, bool) const {
    return {};
}

void Placed::drawChildren(QPainter& p, DrawContext& dc) const {
    for (const auto& c : children)
        if (!dc.area || dc.area->intersects(c.ink.toAlignedRect())) c.node->draw(p, c, dc);
}

void draw(QPainter& p, const Placed& root, DrawContext& dc) {
    // This must be set before any node draws: ClipNode inverts it to turn pixel bands into root
    // coordinates.
    dc.rootToDevice = p.deviceTransform();
    if (!dc.area || dc.area->intersects(root.ink.toAlignedRect())) root.node->draw(p, root, dc);
}

namespace detail {

// The same parent and index always give the same id, so a node keeps its id while its position in
// the tree is unchanged. The final | 1 keeps the id from being 0.
std::uint64_t childId(std::uint64_t parent, size_t index) {
    std::uint64_t z = parent * 0x9E3779B97F4A7C15ULL + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return (z ^ (z >> 31)) | 1;
}

}  // namespace detail

namespace {

class EmptyNode final : public Node {
  public:
    QSizeF sizeThatFits(const Proposal&, LayoutContext&, const Environment&) const override {
        return {0, 0};
    }
    NodeRole role() const override { return NodeRole::empty; }
};

// One shared node serves all empty views. Being local to the function, it is made on first use and
// so is ready even for views built during static initialisation.
const std::shared_ptr<const Node>& emptyNode() {
    static const std::shared_ptr<const Node> n = std::make_shared<EmptyNode>();
    return n;
}

}  // namespace

View::View() : n_(emptyNode()) {}
// A null node is replaced by the empty one, so a newly built View has a node to call.
View::View(std::shared_ptr<const Node> n) : n_(n ? std::move(n) : emptyNode()) {}

View emptyView() {
    return View();
}

}  // namespace orvel::ui
