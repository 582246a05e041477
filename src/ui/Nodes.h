// Node types shared inside the view layer (hosting inspects some of them).
#pragma once

#include "ui/Layout.h"
#include "ui/Native.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace orvel::ui::detail {

class TextNode final : public Node {
  public:
    explicit TextNode(QString s) : s_(std::move(s)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const override;
    std::optional<qreal> firstBaseline(QSizeF, LayoutContext&, const Environment&) const override;
    std::optional<qreal> lastBaseline(QSizeF, LayoutContext&, const Environment&) const override;
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override;
    DrawSignature drawSignature(const Placed& self, const InteractionState&, bool) const override;
    NodeRole role() const override { return NodeRole::text; }
    const QString& string() const { return s_; }
    static Font effectiveFont(const Environment& env);

  private:
    QString s_;
};

class SpacerNode final : public Node {
  public:
    explicit SpacerNode(qreal minLength) : min_(minLength) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override;
    NodeRole role() const override { return NodeRole::spacer; }
    qreal minLength() const { return min_; }

  private:
    qreal min_;
};

class DividerNode final : public Node {
  public:
    explicit DividerNode(Axis lineAxis) : axis_(lineAxis) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override;
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override;
    DrawSignature drawSignature(const Placed& self, const InteractionState&, bool) const override;
    NodeRole role() const override { return NodeRole::divider; }

  private:
    Axis axis_;  // direction of the line
};

class ButtonNode final : public Node {
  public:
    ButtonNode(View label, std::function<void()> action, ButtonStyle style)
        : label_(std::move(label)), action_(std::move(action)), style_(style) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const override;
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override;
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override;
    DrawSignature drawSignature(const Placed& self, const InteractionState& state,
                                bool) const override;
    NodeRole role() const override { return NodeRole::button; }
    const std::function<void()>& action() const { return action_; }
    ButtonStyle style() const { return style_; }

  private:
    EdgeInsets insets() const;
    View label_;
    std::function<void()> action_;
    ButtonStyle style_;
};

// Pass-through node carrying accessibility and tooltip data.
class InfoNode final : public Node {
  public:
    enum class Kind : std::uint8_t { label, value, heading, hidden, help };
    InfoNode(View child, Kind k, QString s)
        : child_(std::move(child)), kind_(k), s_(std::move(s)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const override;
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override;
    Kind kind() const { return kind_; }
    const QString& string() const { return s_; }

  private:
    View child_;
    Kind kind_;
    QString s_;
};

// Pass-through node making its subtree one accessible element, or a container of elements.
class AccessibilityNode final : public Node {
  public:
    struct Info {
        QString label, value, hint;
        AccessibilityRole role = AccessibilityRole::text;
        bool container = false;
    };
    AccessibilityNode(View child, Info info) : child_(std::move(child)), info_(std::move(info)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return c.measure(child_, p, env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext&, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        out.push_back({child_, r, env, p});
    }
    const Info& info() const { return info_; }

  private:
    View child_;
    Info info_;
};

class NativeNode final : public Node {
  public:
    explicit NativeNode(NativeSpec s) : spec_(std::move(s)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const override;
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override;
    DrawSignature drawSignature(const Placed& self, const InteractionState&,
                                bool paintNativeWidgets) const override;
    NodeRole role() const override { return NodeRole::native; }
    const NativeSpec& config() const { return spec_; }

  private:
    NativeSpec spec_;
};

class GridCellNode final : public Node {
  public:
    GridCellNode(View child, int columns) : child_(std::move(child)), columns_(columns) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return c.measure(child_, p, env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext&, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        out.push_back({child_, r, env, p});
    }
    int columns() const { return columns_; }

  private:
    View child_;
    int columns_;
};

class GridRowNode final : public Node {
  public:
    GridRowNode(Views cells, std::optional<VAlign> a) : cells_(std::move(cells)), align_(a) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
        return p.replacingUnspecified({0, 0});  // only meaningful inside a grid
    }
    NodeRole role() const override { return NodeRole::gridRow; }
    const Views& cells() const { return cells_; }
    std::optional<VAlign> alignment() const { return align_; }

  private:
    Views cells_;
    std::optional<VAlign> align_;
};

// Where a child of size `child` sits inside `r`.
inline qreal vOffset(VAlign a, qreal space, qreal child) {
    switch (a) {
        case VAlign::top:
            return 0;
        case VAlign::bottom:
            return space - child;
        default:
            return (space - child) / 2;
    }
}

inline QPointF alignIn(const QRectF& r, QSizeF child, Alignment a) {
    return {r.left() + alignOffset(a.h, r.width(), child.width()),
            r.top() + vOffset(a.v, r.height(), child.height())};
}

std::uint64_t childId(std::uint64_t parent, size_t index);

}  // namespace orvel::ui::detail
