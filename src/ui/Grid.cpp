// Grid (rows of cells, cells spanning columns) and the lazy vertical grid.
#include "ui/Nodes.h"
#include "ui/SpaceSharing.h"

#include <algorithm>
#include <cmath>

namespace orvel::ui {

using namespace detail;

namespace {

// Column widths are settled first and row heights second, because a cell's height depends on the
// width of the columns it covers. Sizing and placing both go through solve, so they work from the
// same widths and heights for the same proposal.
class GridNode final : public Node {
  public:
    GridNode(Views rows, Alignment a, std::optional<qreal> hs, std::optional<qreal> vs)
        : a_(a), hs_(hs.value_or(kDefaultSpacing)), vs_(vs.value_or(kDefaultSpacing)) {
        for (const auto& r : rows) {
            if (r.node()->role() == NodeRole::empty) continue;
            Row row;
            if (r.node()->role() == NodeRole::gridRow) {
                auto* gr = static_cast<const GridRowNode*>(r.node());
                row.align = gr->alignment();
                // Counts columns, not cells: cells spanning 1, 2 and 1 columns start at columns 0,
                // 1 and 3 and raise cols_ to at least 4. Empty cells are skipped before this, so
                // they leave no gap.
                int col = 0;
                for (const auto& c : gr->cells()) {
                    if (c.node()->role() == NodeRole::empty) continue;
                    int span = 1;
                    if (auto* gc = nodeAs<GridCellNode>(c.node())) span = gc->columns();
                    row.cells.push_back({c, col, span});
                    col += span;
                }
                cols_ = std::max(cols_, col);
            } else {
                // The column count is not known until the last row is read, so -1 stands in until
                // the loop below replaces it.
                row.cells.push_back({r, 0, -1});  // spans every column
            }
            rows_.push_back(std::move(row));
        }
        for (auto& row : rows_)
            for (auto& c : row.cells)
                if (c.span < 0) c.span = std::max(1, cols_);
        // A grid without rows, or with only full-width ones, still has one column. The sums below
        // rely on it: they take nc - 1 on an unsigned count, which would wrap at zero.
        cols_ = std::max(cols_, 1);
    }

    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return solve(p, c, env).size;
    }

    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        const Solution& s = solve(p, c, env);
        // Entry j is the left edge of column j. From a left edge of 0, widths 50 and 30 with a
        // spacing of 8 give 0, 58 and 96; the last entry lies past the final column.
        std::vector<qreal> xs(size_t(cols_) + 1, r.left());
        for (int j = 0; j < cols_; ++j)
            xs[size_t(j) + 1] = xs[size_t(j)] + s.widths[size_t(j)] + hs_;
        qreal y = r.top();
        for (size_t i = 0; i < rows_.size(); ++i) {
            const qreal h = s.heights[i];
            // A row's own alignment replaces only the vertical part; horizontally its cells still
            // follow the grid.
            const VAlign va = rows_[i].align.value_or(a_.v);
            for (const auto& cell : rows_[i].cells) {
                const qreal w = spanWidth(s.widths, cell);
                // The cell is offered its whole slot, and whatever it leaves unused is split by
                // the alignment offsets.
                const QSizeF cs = c.measure(cell.view, Proposal{w, h}, env);
                const qreal x = xs[size_t(cell.col)] + alignOffset(a_.h, w, cs.width());
                out.push_back({cell.view,
                               QRectF(x, y + vOffset(va, h, cs.height()), cs.width(), cs.height()),
                               env, Proposal{w, h}});
            }
            y += h + vs_;
        }
    }

  private:
    struct Cell {
        View view;
        int col;
        int span;
    };
    struct Row {
        std::vector<Cell> cells;
        std::optional<VAlign> align;
    };
    struct Solution {
        std::vector<qreal> widths, heights;
        QSizeF size;
    };

    // Adds the spacing inside the span to the widths, as a spanning cell also covers the gaps.
    // With widths 40, 60 and 50 and a spacing of 8, a cell at column 1 spanning 2 gets 110 + 8 =
    // 118. A span running past the last column is cut there, so a span of 5 from column 1 gives
    // 118 too.
    qreal spanWidth(const std::vector<qreal>& widths, const Cell& cell) const {
        qreal w = 0;
        for (int j = cell.col; j < std::min(cols_, cell.col + cell.span); ++j)
            w += widths[size_t(j)];
        return w + hs_ * qreal(std::max(0, std::min(cell.span, cols_ - cell.col) - 1));
    }

    // Computes once per node, environment and proposal. The returned reference stays valid only
    // while the memo holds the solution, so callers use it within the same layout pass and don't
    // keep it.
    const Solution& solve(const Proposal& p, LayoutContext& c, const Environment& env) const {
        // The memo carries no type: the cast holds because a Solution is all this node stores
        // under its own key.
        if (auto m = c.memo(this, env, p)) return *static_cast<const Solution*>(m.get());
        auto s = std::make_shared<Solution>(compute(p, c, env));
        c.storeMemo(this, env, p, s);
        return *s;
    }

    Solution compute(const Proposal& p, LayoutContext& c, const Environment& env) const {
        Solution s;
        const size_t nc = size_t(cols_);
        s.widths.assign(nc, 0);
        // Only single-column cells decide a column's width. A spanning cell takes what its columns
        // add up to and never widens them, so a column crossed only by spanning cells measures 0
        // at every offer. In a one-column grid a full-width row has span 1 and does count.
        auto columnWidth = [&](size_t j, std::optional<qreal> offer) {
            qreal w = 0;
            for (const auto& row : rows_)
                for (const auto& cell : row.cells)
                    if (cell.span == 1 && size_t(cell.col) == j)
                        w = std::max(
                            w, c.measure(cell.view, Proposal{offer, std::nullopt}, env).width());
            return w;
        };
        if (!p.width) {
            for (size_t j = 0; j < nc; ++j) s.widths[j] = columnWidth(j, std::nullopt);
        } else {
            // Each column's answers to an offer of nothing and of endless room bound what it can
            // use. The spacing is taken off before sharing: 300 wide with three columns and a
            // spacing of 8 leaves 284.
            std::vector<qreal> mins(nc), maxs(nc);
            for (size_t j = 0; j < nc; ++j) {
                mins[j] = columnWidth(j, 0.0);
                maxs[j] = columnWidth(j, kInfinity);
            }
            s.widths = allocate(*p.width - hs_ * qreal(nc - 1), mins, maxs,
                                [&](size_t j, qreal offer) { return columnWidth(j, offer); });
        }
        const size_t nr = rows_.size();
        // Reads s.widths by reference, so it must not run before the widths above are final.
        auto rowHeight = [&](size_t i, std::optional<qreal> offer) {
            qreal h = 0;
            for (const auto& cell : rows_[i].cells)
                h = std::max(
                    h,
                    c.measure(cell.view, Proposal{spanWidth(s.widths, cell), offer}, env).height());
            return h;
        };
        s.heights.assign(nr, 0);
        if (!p.height) {
            for (size_t i = 0; i < nr; ++i) s.heights[i] = rowHeight(i, std::nullopt);
        } else {
            std::vector<qreal> mins(nr), maxs(nr);
            for (size_t i = 0; i < nr; ++i) {
                mins[i] = rowHeight(i, 0.0);
                maxs[i] = rowHeight(i, kInfinity);
            }
            // Rows share the height as columns share the width. The test on nr keeps nr - 1 from
            // wrapping when there are no rows.
            s.heights = allocate(*p.height - vs_ * qreal(nr ? nr - 1 : 0), mins, maxs,
                                 [&](size_t i, qreal offer) { return rowHeight(i, offer); });
        }
        // The size is the sum of what was allotted, not the proposal, so it can be smaller or
        // larger than what was offered.
        qreal w = hs_ * qreal(nc - 1), h = nr ? vs_ * qreal(nr - 1) : 0;
        for (qreal x : s.widths) w += x;
        for (qreal x : s.heights) h += x;
        s.size = QSizeF(w, h);
        return s;
    }

    Alignment a_;
    qreal hs_, vs_;
    std::vector<Row> rows_;
    int cols_ = 0;
};

// Cells fill the rows in order: with n columns, cell i sits in row i / n and column i % n. Every
// cell is measured and placed in each pass, whether or not it is on screen.
class LazyVGridNode final : public Node {
  public:
    LazyVGridNode(std::vector<GridItem> cols, HAlign a, std::optional<qreal> rs, Views cells)
        : cols_(std::move(cols)), a_(a), rs_(rs.value_or(kDefaultSpacing)) {
        // At least one column must exist, since the row count and the cell positions divide by the
        // number of columns.
        if (cols_.empty()) cols_.push_back(GridItem::flexible());
        // Empty views are dropped here so that they don't take up a slot and shift the cells after
        // them.
        for (auto& c : cells)
            if (c.node()->role() != NodeRole::empty) cells_.push_back(std::move(c));
    }

    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        auto widths = columnWidths(p.width, c, env);
        qreal w = totalWidth(widths);
        qreal h = 0;
        for (qreal rh : rowHeights(widths, c, env)) h += rh;
        const size_t rows = rowCount();
        if (rows > 1) h += rs_ * qreal(rows - 1);
        // A finite proposal is filled even if the columns need less: 400 offered to columns
        // totalling 316 reports 400. Without one, or with an infinite one, the columns' own total
        // is reported.
        return {p.width && !std::isinf(*p.width) ? std::max(w, *p.width) : w, h};
    }

    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // With no proposed width the columns share the rectangle actually given, rather than
        // falling back to their ideal widths.
        auto widths = columnWidths(p.width ? p.width : std::optional<qreal>(r.width()), c, env);
        auto heights = rowHeights(widths, c, env);
        const qreal total = totalWidth(widths);
        // Columns held at their maximum may not fill the rectangle; the block of columns is then
        // aligned as a whole.
        qreal x0 = r.left() + alignOffset(a_, r.width(), total);
        qreal y = r.top();
        const size_t n = cols_.size();
        for (size_t row = 0; row < heights.size(); ++row) {
            qreal x = x0;
            for (size_t j = 0; j < n; ++j) {
                const size_t i = row * n + j;
                // The last row may be short.
                if (i >= cells_.size()) break;
                const QSizeF cs = c.measure(cells_[i], Proposal{widths[j], std::nullopt}, env);
                const HAlign ha = cols_[j].alignment.value_or(a_);
                out.push_back(
                    {cells_[i],
                     QRectF(x + alignOffset(ha, widths[j], cs.width()),
                            y + (heights[row] - cs.height()) / 2, cs.width(), cs.height()),
                     env, Proposal{widths[j], std::nullopt}});
                x += widths[j] + spacingAfter(j);
            }
            y += heights[row] + rs_;
        }
    }

  private:
    qreal spacingAfter(size_t j) const { return cols_[j].spacing.value_or(kDefaultSpacing); }
    // Rounds up: 7 cells in 3 columns give (7 + 2) / 3 = 3 rows, and no cells give 0.
    size_t rowCount() const { return (cells_.size() + cols_.size() - 1) / cols_.size(); }
    qreal totalWidth(const std::vector<qreal>& w) const {
        qreal t = 0;
        // The last column's spacing is left out, as nothing follows it; columnWidths subtracts the
        // same gaps.
        for (size_t j = 0; j < w.size(); ++j) t += w[j] + (j + 1 < w.size() ? spacingAfter(j) : 0);
        return t;
    }

    // Without a finite width there is nothing to share, so each column takes the ideal width of
    // its widest cell, kept within its bounds. Otherwise fixed columns are served first and the
    // flexible ones divide the rest.
    std::vector<qreal> columnWidths(std::optional<qreal> width, LayoutContext& c,
                                    const Environment& env) const {
        const size_t n = cols_.size();
        std::vector<qreal> w(n, 0);
        if (!width || std::isinf(*width)) {
            for (size_t j = 0; j < n; ++j) {
                if (cols_[j].kind == GridItem::Kind::fixed) {
                    // A fixed column carries its width in minimum.
                    w[j] = cols_[j].minimum;
                    continue;
                }
                qreal ideal = 0;
                for (size_t i = j; i < cells_.size(); i += n)
                    ideal = std::max(ideal, c.measure(cells_[i], Proposal{}, env).width());
                // The upper bound is raised to the minimum where it is lower, because std::clamp
                // is undefined when its bounds are reversed.
                w[j] = std::clamp(ideal, cols_[j].minimum,
                                  std::max(cols_[j].minimum, cols_[j].maximum));
            }
            return w;
        }
        qreal remaining = *width;
        for (size_t j = 0; j + 1 < n; ++j) remaining -= spacingAfter(j);
        std::vector<size_t> flex;
        for (size_t j = 0; j < n; ++j) {
            if (cols_[j].kind == GridItem::Kind::fixed) {
                w[j] = cols_[j].minimum;
                remaining -= w[j];
            } else {
                flex.push_back(j);
            }
        }
        // Flexible columns share what is left equally, each within its bounds;
        // the most constrained columns are settled first.
        std::sort(flex.begin(), flex.end(), [&](size_t a, size_t b) {
            return cols_[a].maximum - cols_[a].minimum < cols_[b].maximum - cols_[b].minimum;
        });
        // With 300 left for columns bounded 50 to 80 and 50 to 1000, the first is offered 150 and
        // takes 80, and the second gets the remaining 220. In the other order the wide one would
        // stop at 150 and 70 would go unused.
        for (size_t k = 0; k < flex.size(); ++k) {
            const size_t j = flex[k];
            const qreal share = remaining / qreal(flex.size() - k);
            w[j] =
                std::clamp(share, cols_[j].minimum, std::max(cols_[j].minimum, cols_[j].maximum));
            // This can go below zero when the minimums exceed the width; later columns are then
            // clamped to their minimum and the grid comes out wider than proposed.
            remaining -= w[j];
        }
        return w;
    }

    // A row is as tall as its tallest cell at its column's width, with no height proposed, so the
    // widths must be settled first.
    std::vector<qreal> rowHeights(const std::vector<qreal>& widths, LayoutContext& c,
                                  const Environment& env) const {
        const size_t n = cols_.size();
        std::vector<qreal> h(rowCount(), 0);
        for (size_t i = 0; i < cells_.size(); ++i)
            h[i / n] =
                std::max(h[i / n],
                         c.measure(cells_[i], Proposal{widths[i % n], std::nullopt}, env).height());
        return h;
    }

    std::vector<GridItem> cols_;
    HAlign a_;
    qreal rs_;
    Views cells_;
};

}  // namespace

// Counts below 1 become 1, so that each cell moves the grid on by at least one column.
View View::gridCellColumns(int n) const {
    return View(std::make_shared<GridCellNode>(*this, std::max(1, n)));
}
View gridRow(Views cells, std::optional<VAlign> alignment) {
    return View(std::make_shared<GridRowNode>(std::move(cells), alignment));
}

View grid(Views rows, Alignment a, std::optional<qreal> hs, std::optional<qreal> vs) {
    return View(std::make_shared<GridNode>(std::move(rows), a, hs, vs));
}

View lazyVGrid(std::vector<GridItem> columns, HAlign alignment, std::optional<qreal> rowSpacing,
               Views cells) {
    return View(std::make_shared<LazyVGridNode>(std::move(columns), alignment, rowSpacing,
                                                std::move(cells)));
}

}  // namespace orvel::ui
