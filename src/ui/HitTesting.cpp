// Finding what is under a point, and walking a placed tree.
#include "ui/Nodes.h"

namespace orvel::ui {

using namespace detail;

namespace {

// The point arrives in the coordinates n.rect is given in. A child transform applies to the
// children only, so the node's own rectangle is tested with the untransformed point.
bool hitRec(const Placed& n, QPointF pt, const QTransform& toRoot,
            const std::function<bool(const Placed&)>& want, Hit& out) {
    QPointF local = pt;
    QTransform childToRoot = toRoot;
    if (auto t = n.node->childTransform(n)) {
        bool ok = false;
        QTransform inv = t->inverted(&ok);
        // A transform that can't be inverted, such as a scale of 0, rules out the node itself as
        // well as its children.
        if (!ok) return false;
        local = inv.map(pt);
        childToRoot = *t * toRoot;
    }
    // Later children win where siblings overlap, and a child wins over its parent. Children are
    // searched even when the point is outside the parent's rectangle.
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
        if (hitRec(*it, local, childToRoot, want, out)) return true;
    if (n.rect.contains(pt) && want(n)) {
        out.placed = &n;
        out.local = pt;
        out.toRoot = toRoot;
        return true;
    }
    return false;
}

void visitRec(const Placed& n, const QTransform& toRoot,
              const std::function<void(const Placed&, const QTransform&)>& f) {
    f(n, toRoot);
    QTransform childToRoot = toRoot;
    // QTransform applies the left factor first: child to node, then node to root.
    if (auto t = n.node->childTransform(n)) childToRoot = *t * toRoot;
    for (const auto& c : n.children) visitRec(c, childToRoot, f);
}

}  // namespace

// The result points into root and must not outlive it; placed tells whether anything matched.
Hit hitTest(const Placed& root, QPointF point, const std::function<bool(const Placed&)>& want) {
    Hit h;
    hitRec(root, point, QTransform(), want, h);
    return h;
}

void visit(const Placed& root, const std::function<void(const Placed&, const QTransform&)>& f) {
    visitRec(root, QTransform(), f);
}

std::optional<QRectF> frameOf(const Placed& root, const QString& s) {
    std::optional<QRectF> found;
    visit(root, [&](const Placed& n, const QTransform& t) {
        // The walk can't be stopped early, so later matches are skipped and the first one, parents
        // before children, is kept.
        if (found) return;
        if (auto* tn = nodeAs<TextNode>(n.node.get()); tn && tn->string() == s)
            found = t.mapRect(n.rect);
        if (auto* in = nodeAs<InfoNode>(n.node.get());
            in && in->kind() == InfoNode::Kind::label && in->string() == s)
            found = t.mapRect(n.rect);
    });
    return found;
}

}  // namespace orvel::ui
