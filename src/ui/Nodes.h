// Node types shared inside the view layer (hosting inspects some of them).
#pragma once

#include "ui/Layout.h"
#include "ui/Native.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace orvel::ui::detail {

// The node as a T when it is of T's kind, else null: kinds are told apart by their role alone.
template <class T>
const T* nodeAs(const Node* n) {
    // The cast is unchecked, so it is sound only while a role belongs to a single class. A node
    // class that returns another's kRole from role() would be read here as the wrong type. A null
    // node is tested first and comes back as null.
    return n && n->role() == T::kRole ? static_cast<const T*>(n) : nullptr;
}

// Keeps nothing but the string. The font comes from the environment handed in on each call, so one
// node can measure differently under two environments.
class TextNode final : public Node {
  public:
    explicit TextNode(QString s) : s_(std::move(s)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const override;
    std::optional<qreal> firstBaseline(QSizeF, LayoutContext&, const Environment&) const override;
    std::optional<qreal> lastBaseline(QSizeF, LayoutContext&, const Environment&) const override;
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override;
    DrawSignature drawSignature(const Placed& self, const InteractionState&, bool) const override;
    static constexpr NodeRole kRole = NodeRole::text;
    NodeRole role() const override { return kRole; }
    const QString& string() const { return s_; }
    // Static because the environment alone decides the font: code holding an environment but no
    // node can ask for the same answer.
    static Font effectiveFont(const Environment& env);

  private:
    QString s_;
};

// Declares no drawing of its own. Layout code that recognises the role can read the minimum
// through minLength().
class SpacerNode final : public Node {
  public:
    explicit SpacerNode(qreal minLength) : min_(minLength) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override;
    static constexpr NodeRole kRole = NodeRole::spacer;
    NodeRole role() const override { return kRole; }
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
    static constexpr NodeRole kRole = NodeRole::divider;
    NodeRole role() const override { return kRole; }

  private:
    Axis axis_;  // direction of the line
};

// Derives from Node and not PassNode because its size and its label's placement are its own:
// PassNode would fix the size to exactly the label's.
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
    static constexpr NodeRole kRole = NodeRole::button;
    NodeRole role() const override { return kRole; }
    // Returns the stored function by reference, valid only as long as the node. The constructor
    // accepts an empty function, and calling one throws std::bad_function_call, so test it before
    // the call.
    const std::function<void()>& action() const { return action_; }
    ButtonStyle style() const { return style_; }

  private:
    EdgeInsets insets() const;
    View label_;
    std::function<void()> action_;
    ButtonStyle style_;
};

// A single child laid out exactly like this node, which draws it with a twist or carries
// something about it.
class PassNode : public Node {
  public:
    explicit PassNode(View child) : child_(std::move(child)) {}
    // Final, so no subclass can report a size other than its child's. The proposal and environment
    // go on unchanged.
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const final {
        return c.measure(child_, p, env);
    }
    // States what sizeThatFits above guarantees. Both are final so that the two cannot drift apart
    // in a subclass.
    bool sizedByChild() const final { return true; }
    // The child gets the whole rectangle, along with the same proposal and environment that
    // sizeThatFits would measure it with. Unlike the size, placement is left open to subclasses,
    // and an override still has to keep to a size that is the child's own.
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext&, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        out.push_back({child_, r, env, p});
    }

  protected:
    View child_;
};

// Pass-through node carrying accessibility and tooltip data.
class InfoNode final : public PassNode {
  public:
    // A node holds one kind and one string, so a view with both a label and a help text needs two
    // of these nodes, one wrapping the other.
    enum class Kind : std::uint8_t { label, value, heading, hidden, help, defaultFocus };
    InfoNode(View child, Kind k, QString s)
        : PassNode(std::move(child)), kind_(k), s_(std::move(s)) {}
    static constexpr NodeRole kRole = NodeRole::info;
    NodeRole role() const override { return kRole; }
    Kind kind() const { return kind_; }
    const QString& string() const { return s_; }

  private:
    Kind kind_;
    QString s_;
};

// Pass-through node making its subtree one accessible element, or a container of elements.
class AccessibilityNode final : public PassNode {
  public:
    // With the defaults an element is plain text and no container, so takesFocus() is false until
    // the role is set to chart. Setting container turns it off again, even for a chart.
    struct Info {
        QString label, value, hint;
        AccessibilityRole role = AccessibilityRole::text;
        bool container = false;
    };
    AccessibilityNode(View child, Info info) : PassNode(std::move(child)), info_(std::move(info)) {}
    static constexpr NodeRole kRole = NodeRole::accessibility;
    NodeRole role() const override { return kRole; }
    const Info& info() const { return info_; }
    // A chart is a Tab stop of its own; focused, it wears the ring a focused button does.
    bool takesFocus() const { return !info_.container && info_.role == AccessibilityRole::chart; }
    // The focus ring is painting beyond the child's own, which is why this pass-through node
    // overrides draw and drawSignature where InfoNode and GridCellNode do not.
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override;
    DrawSignature drawSignature(const Placed& self, const InteractionState& state,
                                bool paintNativeWidgets) const override;

  private:
    Info info_;
};

class NativeNode final : public Node {
  public:
    explicit NativeNode(NativeSpec s) : spec_(std::move(s)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const override;
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override;
    DrawSignature drawSignature(const Placed& self, const InteractionState&,
                                bool paintNativeWidgets) const override;
    static constexpr NodeRole kRole = NodeRole::native;
    NodeRole role() const override { return kRole; }
    const NativeSpec& config() const { return spec_; }

  private:
    NativeSpec spec_;
};

// Measures and places like its child wherever it stands. The column count is only carried, stored
// as given without a range check, for whoever reads columns().
class GridCellNode final : public PassNode {
  public:
    GridCellNode(View child, int columns) : PassNode(std::move(child)), columns_(columns) {}
    static constexpr NodeRole kRole = NodeRole::gridCell;
    NodeRole role() const override { return kRole; }
    int columns() const { return columns_; }

  private:
    int columns_;
};

// The cells are not handed out as children through placeChildren here. A grid has to recognise the
// row by its role, then take the cells from cells() and lay them out itself.
class GridRowNode final : public Node {
  public:
    GridRowNode(Views cells, std::optional<VAlign> a) : cells_(std::move(cells)), align_(a) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
        // Takes the proposal as its size, with 0 for a dimension left unspecified: a width of 200
        // with no height gives 200 by 0. The cells are not measured.
        return p.replacingUnspecified({0, 0});  // only meaningful inside a grid
    }
    static constexpr NodeRole kRole = NodeRole::gridRow;
    NodeRole role() const override { return kRole; }
    const Views& cells() const { return cells_; }
    // Empty when the row was given no alignment of its own, which is different from an explicit
    // choice of centre.
    std::optional<VAlign> alignment() const { return align_; }

  private:
    Views cells_;
    std::optional<VAlign> align_;
};

// Where a child of size `child` sits inside `r`.
inline qreal vOffset(VAlign a, qreal space, qreal child) {
    // With a space of 100 and a child of 40, top gives 0, bottom 60 and all other values 30, the
    // centre. A child larger than the space gets a negative offset: 100 in 40 gives -60 at the
    // bottom and -30 centred, so it sticks out.
    switch (a) {
        case VAlign::top:
            return 0;
        case VAlign::bottom:
            return space - child;
        default:
            return (space - child) / 2;
    }
}

// Gives the child's top left corner in the coordinates of `r`, not relative to it: with r.top() at
// 10, a height of 100 and a child of 40 aligned to the bottom, y is 10 + 60 = 70. Nothing is
// clamped.
inline QPointF alignIn(const QRectF& r, QSizeF child, Alignment a) {
    return {r.left() + alignOffset(a.h, r.width(), child.width()),
            r.top() + vOffset(a.v, r.height(), child.height())};
}

// Takes only the parent's id and a position, so the child's content and kind play no part in the
// id.
std::uint64_t childId(std::uint64_t parent, size_t index);

}  // namespace orvel::ui::detail
