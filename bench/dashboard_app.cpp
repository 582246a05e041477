// The floor for an open dashboard: a conventional Qt Widgets window of the expanded panel's
// size and amount of text (eight framed cards, about 70 label rows, a 900-point chart),
// values changing every 2 seconds and Qt repainting only the widgets that changed. The
// yardstick for what the open panel costs (bench/idle.sh).
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <vector>

namespace {

// A power chart: area and line over the last 900 samples, a grid and value labels.
class Chart : public QWidget {
  public:
    // Fills the chart with samples 0 to 899; `next_` starts at 900, so the first push carries on
    // the same curve without a jump.
    Chart() {
        setMinimumHeight(140);
        for (int i = 0; i < 900; ++i) values_.push_back(sample(i));
    }
    // Drops the oldest value and appends the next, so the count stays at 900 and the curve moves
    // one step left. update() only schedules a repaint of this widget; the drawing happens later,
    // in paintEvent.
    void push() {
        values_.erase(values_.begin());
        values_.push_back(sample(next_++));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF plot = QRectF(rect()).adjusted(4, 8, -44, -20);
        p.setPen(QPen(QColor(255, 255, 255, 26), 0.5));
        QFont f = font();
        f.setPixelSize(10);
        p.setFont(f);
        // Grid lines at 0, 5, 10 and 15, on the same fixed scale of 15 that the curve divides by
        // below: change one alone and the labels no longer match the line. The pen turns grey for
        // the text and back before the next line.
        for (int k = 0; k <= 3; ++k) {
            const qreal y = plot.bottom() - plot.height() * k / 3;
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.setPen(QColor(160, 160, 160));
            p.drawText(QPointF(plot.right() + 6, y + 4), QStringLiteral("%1 Вт").arg(k * 5));
            p.setPen(QPen(QColor(255, 255, 255, 26), 0.5));
        }
        QPainterPath line;
        // The first value lands on the left edge and the last on the right, hence size minus one,
        // which needs at least two values. A value of 7.5 falls at mid-height; sample() stays
        // between 4 and 11.2, inside the plot.
        for (size_t i = 0; i < values_.size(); ++i) {
            const QPointF pt(plot.left() + plot.width() * qreal(i) / qreal(values_.size() - 1),
                             plot.bottom() - plot.height() * values_[i] / 15);
            if (i == 0)
                line.moveTo(pt);
            else
                line.lineTo(pt);
        }
        // The fill is a closed copy, taken down to both bottom corners. The line itself stays
        // open, so its stroke draws no sides or base.
        QPainterPath area = line;
        area.lineTo(plot.bottomRight());
        area.lineTo(plot.bottomLeft());
        area.closeSubpath();
        QLinearGradient g(plot.topLeft(), plot.bottomLeft());
        g.setColorAt(0, QColor(10, 132, 255, 90));
        g.setColorAt(1, QColor(10, 132, 255, 5));
        p.fillPath(area, g);
        p.strokePath(line, QPen(QColor(10, 132, 255), 2));
    }

  private:
    static double sample(int i) { return 7 + 3 * std::sin(i / 40.0) + (i % 7) * 0.2; }
    std::vector<double> values_;
    int next_ = 900;
};

// The window's widget tree owns the label; `unit` points at a string literal and needs no owner.
struct Row {
    QLabel* value;
    double base;
    const char* unit;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("dashboard_app"));
    window.setStyleSheet(
        QStringLiteral("QWidget{background:#1e1e1e;color:#e8e8e8;font-family:Inter;font-size:13px}"
                       "QFrame#card{background:#282828;border:1px solid #3a3a3a;border-radius:12px}"
                       "QLabel{background:transparent;border:none}"
                       "QLabel#title{font-size:16px;font-weight:600}"
                       "QLabel#value{font-weight:600}"));
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setSpacing(10);

    std::vector<Row> rows;
    Chart* chart = nullptr;
    const char* titles[] = {"Сейчас",         "Питание",    "Время работы",     "Здоровье",
                            "Расход энергии", "Приложения", "Энергосбережение", "Компьютер"};
    // Paired with the titles by index, 70 rows in all; card 4 also holds the chart.
    const int rowsPerCard[] = {9, 8, 9, 10, 2, 12, 10, 10};
    for (int c = 0; c < 8; ++c) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("card"));
        auto* box = new QVBoxLayout(card);
        box->setContentsMargins(14, 11, 14, 11);
        box->setSpacing(4);
        auto* title = new QLabel(QString::fromUtf8(titles[c]));
        title->setObjectName(QStringLiteral("title"));
        box->addWidget(title);
        if (c == 4) {
            chart = new Chart;
            box->addWidget(chart);
        }
        for (int r = 0; r < rowsPerCard[c]; ++r) {
            auto* line = new QHBoxLayout;
            line->addWidget(new QLabel(QStringLiteral("Показатель %1").arg(r + 1)));
            line->addStretch();
            auto* value = new QLabel;
            value->setObjectName(QStringLiteral("value"));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(value);
            box->addLayout(line);
            // The base sets cards and rows apart: card 2's row 4 starts from 1 + 6 + 4 = 11.
            rows.push_back({value, 1.0 + c * 3 + r, r % 3 == 0 ? " Вт" : r % 3 == 1 ? " В" : " %"});
        }
        box->addStretch();
        grid->addWidget(card, c / 4, c % 4, 1, c == 4 ? 1 : 1);
    }

    int step = 0;
    auto refresh = [&] {
        ++step;
        // About a third of the values move at each tick, as a battery's readings do.
        for (size_t i = 0; i < rows.size(); ++i) {
            // Row 2 moves at steps 1, 4 and 7 and is back at its base in between. At step 1 its
            // 3.0 shows as "3,1 %".
            const bool moves = (i + size_t(step)) % 3 == 0;
            const double v = rows[i].base + (moves ? 0.1 * (step % 10) : 0);
            rows[i].value->setText(QString::number(v, 'f', 1).replace('.', ',') +
                                   QString::fromUtf8(rows[i].unit));
        }
        if (chart) chart->push();
    };
    // The labels are made empty, so this fills them before the window shows rather than at the
    // first timeout, 2 seconds later.
    refresh();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, refresh);
    timer.start(2000);

    window.resize(1150, 765);
    window.move(0, 30);
    window.show();
    return app.exec();
}
