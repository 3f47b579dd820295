// The baseline program: a bare Qt Widgets window with one Japanese label, optionally with one
// precise 1 ms timer that does nothing, and optionally saying on standard output when it has
// painted its label.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class AnnouncingLabel final : public QLabel {
public:
    using QLabel::QLabel;
    bool announce = false;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QLabel::paintEvent(e);
        if (announce) {
            announce = false;
            std::puts("painted");
            std::fflush(stdout);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    bool withTimer = false;
    bool announce = false;
    int width = 1344;
    int height = 672;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timer") == 0)
            withTimer = true;
        else if (std::strcmp(argv[i], "--announce") == 0)
            announce = true;
        else if (std::strcmp(argv[i], "--size") == 0 && i + 2 < argc) {
            width = std::atoi(argv[++i]);
            height = std::atoi(argv[++i]);
        }
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(width, height);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::white);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    // Where and how the game shows its first line: blue text in the lower right quarter.
    AnnouncingLabel label(QStringLiteral("町はずれの丘に、古い牢屋がある。"), &window);
    label.announce = announce;
    label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette text = label.palette();
    text.setColor(QPalette::WindowText, QColor(0, 100, 255));
    label.setPalette(text);
    QFont font = label.font();
    font.setPointSize(height * 15 / 600 + 2);
    label.setFont(font);
    label.setGeometry(width / 2, height / 2, width / 2, height / 2);

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &tick, [] {});
    if (withTimer)
        tick.start(1);

    window.show();
    return QApplication::exec();
}
