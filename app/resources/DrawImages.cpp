// Draws the dialog's pictures as flat images into a resources folder:
//   cmake --build BUILD --target tolvane_draw_images
//   QT_QPA_PLATFORM=offscreen BUILD/bin/tolvane_draw_images app/resources
// The PNGs it writes are committed; the program runs only when a picture changes.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>
#include <functional>

namespace {

// Each colour is shared by several drawings or helpers, so changing one alters every picture that
// uses it, and all of those PNGs have to be drawn again.
const QColor kNavy(0x1C, 0x28, 0x33);
const QColor kPanel(0x24, 0x33, 0x42);
const QColor kGreen(150, 204, 62);
const QColor kGrey(0x5D, 0x6D, 0x7E);
const QColor kRed(241, 80, 88);
const QColor kAmber(0xF5, 0xB0, 0x41);
const QColor kLight(0xE8, 0xEE, 0xF2);

// The default ARGB32 format keeps whatever draw leaves unpainted transparent. RGB888 has no alpha
// channel, so a picture saved that way has to paint its whole area itself.
bool Save(const QString& folder, const QString& name, QSize size, const std::function<void(QPainter&)>& draw,
          QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved: a painter must finish with
        // its image before that image is used elsewhere.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    const QString path = folder + "/" + name;
    // Saving creates no folders, so main makes them before the first call.
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// A transparent border means no outline at all. A border is one pixel wide and centred on the
// box's edge, so callers that want one inset the box by half a pixel to keep the line whole: a
// 200-wide image uses 0.5 to 199.5.
void RoundedBox(QPainter& p, QRectF box, qreal radius, QColor fill, QColor border = Qt::transparent)
{
    p.setPen(border == Qt::transparent ? QPen(Qt::NoPen) : QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
}

// The outline runs from the top middle to shoulders a fifth of the way down, then curves to a
// point at the bottom middle. For the box (5, 3, 22, 26) the top is (16, 3), the shoulders lie at
// y 8.2 and the point is (16, 29).
void Shield(QPainter& p, QRectF box, QColor fill)
{
    QPainterPath path;
    path.moveTo(box.center().x(), box.top());
    path.lineTo(box.right(), box.top() + box.height() * 0.2);
    path.quadTo(box.right(), box.top() + box.height() * 0.75, box.center().x(), box.bottom());
    path.quadTo(box.left(), box.top() + box.height() * 0.75, box.left(), box.top() + box.height() * 0.2);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
}

// The corners are fractions of the box, so the tick scales with it, but the stroke width is in
// pixels and must be chosen for each size.
void Tick(QPainter& p, QRectF box, QColor colour, qreal width)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(box.left() + box.width() * 0.2, box.top() + box.height() * 0.55),
                              QPointF(box.left() + box.width() * 0.42, box.top() + box.height() * 0.75),
                              QPointF(box.left() + box.width() * 0.8, box.top() + box.height() * 0.28)}));
}

// Four bars of rising height; the first `lit` in `colour`, the rest grey.
void SignalBars(QPainter& p, QSize size, int lit, QColor colour)
{
    // The bars scale with the image while the margin of 4 and the gaps of 3 stay fixed. At 48 wide
    // each bar is 8 wide, starting at 4, 15, 26 and 37, so the last ends at 45; below a width of
    // 39 it would be cut off.
    const qreal barWidth = size.width() / 6.0;
    for (int i = 0; i < 4; ++i) {
        const qreal height = size.height() * (0.3 + 0.22 * i);
        // y grows downwards, so subtracting the height stands each bar on the bottom edge.
        const QRectF bar(4 + i * (barWidth + 3), size.height() - height, barWidth, height);
        RoundedBox(p, bar, 2, i < lit ? colour : kGrey);
    }
}

void Cross(QPainter& p, QRectF box)
{
    p.setPen(QPen(kRed, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

}  // namespace

int main(int argc, char** argv)
{
    // Drawing text needs the application object. It also removes Qt's own options from argc, so
    // the argument count is checked after it.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_FOLDER\n", argv[0]);
        return 2;
    }
    const QString root = argv[1];
    for (const char* sub : {"icons", "images", "signalFrames"}) QDir(root).mkpath(sub);
    const QString icons = root + "/icons", images = root + "/images", frames = root + "/signalFrames";
    const QSize button(150, 32), lineEdit(200, 25), box(16, 16), signal(48, 32);
    // Combining with &= still runs every Save after a failure, so one run reports each picture
    // that could not be written.
    bool ok = true;

    ok &= Save(icons, "OVD_32x32x24.png", {32, 32}, [](QPainter& p) {
        p.fillRect(0, 0, 32, 32, kNavy);
        Shield(p, QRectF(5, 3, 22, 26), kGreen);
        Tick(p, QRectF(9, 8, 14, 14), Qt::white, 2.5);
    }, QImage::Format_RGB888);
    ok &= Save(images, "Tolvane_ovms_logo.png", {222, 202}, [](QPainter& p) {
        RoundedBox(p, QRectF(8, 8, 206, 186), 24, kPanel);
        Shield(p, QRectF(71, 22, 80, 96), kGreen);
        Tick(p, QRectF(86, 42, 50, 50), Qt::white, 8);
        // Where this font is not installed Qt substitutes another, so the logo's lettering depends
        // on the machine that draws it.
        QFont font("Calibri", 30, QFont::Bold);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(8, 124, 206, 60), Qt::AlignCenter, "OVMS");
    });
    ok &= Save(images, "Tolvane_Background.png", {465, 460}, [](QPainter& p) {
        p.fillRect(0, 0, 465, 460, kNavy);
        p.fillRect(0, 0, 465, 6, kGreen);
    });
    ok &= Save(images, "ScrollArea.png", {441, 141}, [](QPainter& p) { p.fillRect(0, 0, 441, 141, kLight); });
    const auto buttonFace = [&](QColor fill) {
        // The returned function outlives the fill parameter, so it must capture by copy.
        return [=](QPainter& p) { RoundedBox(p, QRectF(QPointF(0, 0), button), 4, fill); };
    };
    ok &= Save(images, "Configure.png", button, buttonFace(QColor(0x2E, 0x86, 0xC1)));
    ok &= Save(images, "ConfigureHover.png", button, buttonFace(QColor(0x5D, 0xAD, 0xE2)));
    ok &= Save(images, "Refresh.png", button, buttonFace(QColor(0x17, 0xA5, 0x89)));
    ok &= Save(images, "RefreshHover.png", button, buttonFace(QColor(0x48, 0xC9, 0xB0)));
    ok &= Save(images, "Tolvane_LineEdit.png", lineEdit, [&](QPainter& p) {
        RoundedBox(p, QRectF(0.5, 0.5, lineEdit.width() - 1, lineEdit.height() - 1), 3, Qt::white, kGreen);
    });
    ok &= Save(images, "Tolvane_LineEdit_Disabled.png", lineEdit, [&](QPainter& p) {
        RoundedBox(p, QRectF(0.5, 0.5, lineEdit.width() - 1, lineEdit.height() - 1), 3, QColor(0xAE, 0xB6, 0xBF),
                   kGrey);
    });
    ok &= Save(images, "Tolvane_CheckBox.png", box, [&](QPainter& p) {
        RoundedBox(p, QRectF(0.5, 0.5, 15, 15), 3, kNavy, kGreen);
    });
    ok &= Save(images, "Tolvane_CheckBoxOn.png", box, [&](QPainter& p) {
        RoundedBox(p, QRectF(0.5, 0.5, 15, 15), 3, kGreen, kGreen);
        Tick(p, QRectF(1, 1, 14, 14), Qt::white, 2);
    });
    ok &= Save(images, "Signal.png", signal, [&](QPainter& p) { SignalBars(p, signal, 0, kGrey); });
    // Frames 0 to 3 light one bar more each; 4 is all bars in amber; 5, no connection.
    for (int frame = 0; frame < 4; ++frame) {
        // File numbers start at 0 but lit bars at 1: Signal0 has one green bar, Signal3 all four.
        ok &= Save(frames, QString("Signal%1-0.2s.png").arg(frame), signal,
                   [&](QPainter& p) { SignalBars(p, signal, frame + 1, kGreen); });
    }
    ok &= Save(frames, "Signal4-0.2s.png", signal, [&](QPainter& p) { SignalBars(p, signal, 4, kAmber); });
    ok &= Save(frames, "Signal5-0.2s.png", signal, [&](QPainter& p) {
        SignalBars(p, signal, 0, kGreen);
        Cross(p, QRectF(28, 4, 14, 14));
    });
    return ok ? 0 : 1;
}
