// Views built during layout: from the size or the environment given, the first candidate
// that fits, and layouts written by the caller.
#include "ui/Nodes.h"

namespace orvel::ui {

using namespace detail;

namespace {

// Nodes that settle their children during layout: content made from the final size or from the
// environment, the first of several candidates that fits, and layouts run by the caller's own
// functions. Each is asked for a size first and then places its children, and both steps must
// reach the same content for the same input. The two readers get theirs through the layout
// context's built(), while the fitting node keeps the candidates it has made and may share its
// last choice with the caller. LayoutSubviews gives custom layouts one interface for both steps
// and records placements only in the second.
class GeometryReaderNode final : public Node {
  public:
    explicit GeometryReaderNode(std::function<View(QSizeF)> f) : f_(std::move(f)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
        // The content cannot be asked, because it is made from a size known only at placement. The
        // reader takes the proposal instead, with 10 in a direction left open.
        return p.replacingUnspecified({10, 10});
    }
    void placeChildren(const QRectF& r, const Proposal&, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // The size is handed to built() as well as to the function because the content depends on
        // it; EnvReaderNode passes an empty one.
        View v = c.built(this, env, r.size(), [&] { return f_(r.size()); });
        // The content keeps the size it measures and sits at the top left, so it may not fill the
        // rectangle.
        QSizeF s = c.measure(v, Proposal::exactly(r.size()), env);
        out.push_back({v, QRectF(r.topLeft(), s), env});
    }

  private:
    std::function<View(QSizeF)> f_;
};

// Adds nothing of its own to the layout: the content gets the same proposal and environment, gives
// its size and takes the whole rectangle.
class EnvReaderNode final : public Node {
  public:
    explicit EnvReaderNode(std::function<View(const Environment&)> f) : f_(std::move(f)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return c.measure(child(c, env), p, env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        out.push_back({child(c, env), r, env, p});
    }

  private:
    View child(LayoutContext& c, const Environment& env) const {
        return c.built(this, env, {}, [&] { return f_(env); });
    }
    std::function<View(const Environment&)> f_;
};

// Candidates stand in order of preference, and the last is used even if it does not fit. Only the
// height is judged.
class ViewThatFitsNode final : public Node {
  public:
    ViewThatFitsNode(std::size_t count, std::function<View(std::size_t)> make,
                     std::shared_ptr<std::size_t> lastChosen, std::vector<qreal> scales)
        : count_(count),
          make_(std::move(make)),
          made_(count),
          lastChosen_(std::move(lastChosen)),
          scales_(std::move(scales)) {
        // Scales are used only if there is one for each candidate; that keeps the indexing in
        // choose() within range.
        if (scales_.size() != count_) scales_.clear();
    }
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        // Without candidates there is no last one, and count_ - 1 in choose() would wrap round.
        if (count_ == 0) return {0, 0};
        return c.measure(candidate(choose(p, c, env)), p, env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        if (count_ == 0) return;
        const View& v = candidate(choose(p, c, env));
        QSizeF s = c.measure(v, p, env);
        out.push_back({v, QRectF(alignIn(r, s, Alignment::center()), s), env, p});
    }

  private:
    // A candidate is made when first asked for: a pass measures one or two, not every one.
    // Made at most once, so its layout results carry over; the node belongs to the thread
    // that lays it out.
    const View& candidate(std::size_t i) const {
        if (!made_[i]) made_[i] = make_(i);
        return *made_[i];
    }
    size_t choose(const Proposal& p, LayoutContext& c, const Environment& env) const {
        // With no height proposed anything fits, so the first candidate wins and the remembered
        // choice stays as it was.
        if (!p.height) return 0;
        auto height = [&](size_t i) {
            // Measured with the height left open, to learn what the candidate needs; given the
            // limit, it might shrink to it and seem to fit.
            return c.measure(candidate(i), {p.width, std::nullopt}, env).height();
        };
        auto fits = [&](size_t i) { return height(i) <= *p.height + 1e-9; };
        // Candidate j before i is at least as tall as i's height scaled from i's scale to j's.
        auto tooTallBefore = [&](size_t i) {
            if (scales_.empty() || !(scales_[i] > 0)) return false;
            // If candidate i is 90 high at scale 0.9 and the one before has scale 1, that one is
            // at least 100 high. With 95 available it is ruled out without being made or measured.
            return height(i) * (scales_[i - 1] / scales_[i]) > *p.height + 1e-9;
        };
        const size_t last = count_ - 1;
        if (!lastChosen_) {
            // The last candidate is not measured here, since it is the answer anyway.
            for (size_t i = 0; i < last; ++i)
                if (fits(i)) return i;
            return last;
        }
        // Candidates that fit from some point on: from where the search ended last time, up
        // while the one before fits too, or down until one fits.
        size_t i = std::min(*lastChosen_, last);
        // Relies on every candidate after a fitting one fitting too. From 3, if it fits, the
        // search tries 2, then 1, and stops before the first that fails; from 1, if it does not,
        // it tries 2, then 3, and ends at the last whatever its height.
        if (fits(i))
            while (i > 0 && !tooTallBefore(i) && fits(i - 1)) --i;
        else
            while (i < last && !fits(++i)) {
            }
        *lastChosen_ = i;
        return i;
    }
    std::size_t count_;
    std::function<View(std::size_t)> make_;
    mutable std::vector<std::optional<View>> made_;
    // Shared with the caller, so the choice can outlive this node; null means searching from the
    // front each time.
    std::shared_ptr<std::size_t> lastChosen_;
    std::vector<qreal> scales_;
};

// Either function may be missing: without a size function the proposal is taken, without a placing
// function no child appears.
class CustomLayoutNode final : public Node {
  public:
    CustomLayoutNode(CustomLayout l, Views v) : l_(std::move(l)), v_(std::move(v)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        // The null output makes place() do nothing while only a size is wanted.
        LayoutSubviews sub(v_, c, env, nullptr);
        return l_.sizeThatFits ? l_.sizeThatFits(p, sub) : p.replacingUnspecified({10, 10});
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        LayoutSubviews sub(v_, c, env, &out);
        if (l_.placeSubviews) l_.placeSubviews(r, p, sub);
    }

  private:
    CustomLayout l_;
    Views v_;
};

}  // namespace

QSizeF LayoutSubviews::sizeThatFits(int i, const Proposal& p) const {
    // at() throws for an index outside the list, a negative one included, as it turns into a huge
    // unsigned number.
    return ctx_.measure(views_.at(size_t(i)), p, env_);
}

void LayoutSubviews::place(int i, QPointF at, UnitPoint anchor, const Proposal& p) {
    if (!out_) return;
    QSizeF s = ctx_.measure(views_.at(size_t(i)), p, env_);
    // The anchor is the fraction of the view's size that lands on the point: a 40 x 20 view at
    // (100, 50) with anchor (0.5, 0.5) starts at (80, 40).
    QPointF o(at.x() - anchor.x * s.width(), at.y() - anchor.y * s.height());
    out_->push_back({views_.at(size_t(i)), QRectF(o, s), env_, p});
}

View geometryReader(std::function<View(QSizeF)> content) {
    return View(std::make_shared<GeometryReaderNode>(std::move(content)));
}
View environmentReader(std::function<View(const Environment&)> content) {
    return View(std::make_shared<EnvReaderNode>(std::move(content)));
}
View viewThatFits(Views candidates) {
    return viewThatFits(std::move(candidates), nullptr);
}
View viewThatFits(Views candidates, std::shared_ptr<std::size_t> lastChosen) {
    const std::size_t count = candidates.size();
    // The list moves into the function, which keeps it alive as long as the node. No scales are
    // known, so candidates are judged by measuring alone.
    return viewThatFits(count, [all = std::move(candidates)](std::size_t i) { return all[i]; },
                        std::move(lastChosen), {});
}
View viewThatFits(std::size_t count, std::function<View(std::size_t)> candidate,
                  std::shared_ptr<std::size_t> lastChosen, std::vector<qreal> scales) {
    return View(std::make_shared<ViewThatFitsNode>(count, std::move(candidate),
                                                   std::move(lastChosen), std::move(scales)));
}
View customLayout(CustomLayout layout, Views children) {
    return View(std::make_shared<CustomLayoutNode>(std::move(layout), std::move(children)));
}

}  // namespace orvel::ui
