// The dialog under the offscreen platform: its form, style and resources, the
// Configure checks, the drive list, the server state and closing while a job runs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResource>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <latch>
#include <thread>

#include "app/Tolvane.h"
#include "tests/app/FakeDriveSource.h"
#include "tests/app/FakeServerLink.h"
#include "tests/app/LibraryFolder.h"
#include "tests/app/QtTestEnvironment.h"

namespace tolvane::test {
namespace {

// The initialiser runs before main, so gtest knows the environment before it runs any test and no
// main of its own is needed here. gtest takes ownership of the object and deletes it. The constant
// exists only to make the call happen.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

// Every test gets a fresh library folder, drive source and server. They are members while the
// dialogs are locals of the test bodies, so they outlive each dialog and the jobs it waits for
// when it is destroyed.
class DialogTest : public ::testing::Test {
protected:
    // The dialog works on the fixture's own fakes, not on copies: tests go on changing source_ and
    // server_ after this call and expect the next refresh or enrolment to see it.
    std::unique_ptr<Tolvane> MakeDialog()
    {
        return std::make_unique<Tolvane>(TolvaneServices{server_, source_, "ovms.example.test", folder_.Path()});
    }
    // Lets every job end and the GUI thread apply what they handed over.
    static void Settle(Tolvane& dialog)
    {
        // The order matters: a job still running could hand over its result after the events were
        // processed, and the checks that follow would then see the old widgets.
        dialog.WaitForJobs();
        QCoreApplication::processEvents();
    }
    template <class W>
    static W* Get(const Tolvane& dialog, const char* name)
    {
        // The search goes through all levels below the dialog and matches both name and type. A
        // missing widget is recorded as a failure and null is returned, because ASSERT cannot be
        // used in a function that returns a value; a caller that wants to go on checks for null.
        W* widget = dialog.findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // How many pixels of the widget's rendering have exactly this colour.
    static int PixelsOf(QWidget& widget, const QColor& colour)
    {
        // Rendering goes through grab(), so it does not depend on what a screen shows. The
        // comparison is exact, so the blended pixels at the edges of letters are not counted, only
        // fully inked ones.
        const QImage image = widget.grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) count += QColor(image.pixel(x, y)) == colour ? 1 : 0;
        }
        return count;
    }
    static QList<QCheckBox*> DriveBoxes(const Tolvane& dialog)
    {
        // Searching only the content of the scroll area keeps m_enableOVMS and m_chkAV out of the
        // result. The boxes come in the order they were added, so an index here is also the index
        // of the drive.
        return Get<QScrollArea>(dialog, "m_scrollArea")->widget()->findChildren<QCheckBox*>();
    }
    // Needed where a test reads a drive's state or configures it. A plain listing does without:
    // EveryDriveGetsABoxBeyondTwelve installs nothing and still gets its boxes.
    void InstallLibraries() const
    {
        for (const char* family : {"DWOv3111", "DWOv5304", "DWOvHdd_hid"}) folder_.InstallWrapper(family);
        folder_.InstallHiddenApi();
    }

    // A dialog whose list holds FE and IJ, two 3111 drives on the test wrapper, before a
    // server that accepts every enrolment.
    std::unique_ptr<Tolvane> DialogListingTwoDrives()
    {
        // Libraries, scenario, replies and drives are all in place before the click, since the
        // refresh job reads them on another thread. The first drive is scanned as EF with F
        // singled out, and is listed as FE: that letter moves to the front. IJ has no such letter
        // and keeps its order.
        InstallLibraries();
        folder_.SetScenario({{"devices", {"FE", "IJ"}}});
        server_.SetReplies({{0, "Code accepted"}});
        source_.AddDrive(0x3111, "EF", 'F');
        source_.AddDrive(0x3111, "IJ");
        auto dialog = MakeDialog();
        Get<QPushButton>(*dialog, "m_btnRefresh")->click();
        Settle(*dialog);
        return dialog;
    }

    LibraryFolder folder_;
    FakeDriveSource source_;
    FakeServerLink server_;
};

// One row of the form test's table. A null family skips both font checks and a null caption skips
// the text check, while an empty caption demands an empty text.
struct FormWidget {
    const char* name;
    const char* className;
    QRect geometry;  // for the frame's fixed children; null otherwise
    const char* family;
    int pointSize;
    const char* caption;
    bool enabled;
    bool hidden;
};

TEST_F(DialogTest, FormHasItsWidgetsWithTheirPlacesFontsCaptionsAndStartStates)
{
    const auto dialog = MakeDialog();
    EXPECT_EQ(dialog->objectName(), "Tolvane");
    EXPECT_EQ(dialog->size(), QSize(465, 460));
    EXPECT_EQ(dialog->windowTitle(), "OVMS Hosted Tolvane");
    EXPECT_FALSE(dialog->windowIcon().isNull());
    EXPECT_EQ(dialog->font().pointSize(), 12);
    EXPECT_TRUE(dialog->font().bold());

    // The last two columns are the start states. isHidden() tells only whether a widget was itself
    // hidden, so although the dialog is never shown here, just m_progressFrame counts as hidden.
    const std::vector<FormWidget> table{
        {"m_frameEnterprise", "QFrame", {}, nullptr, 0, nullptr, true, false},
        {"widget", "QWidget", {6, 9, 321, 128}, nullptr, 0, nullptr, true, false},
        {"iconLabelEnterprise", "QLabel", {337, 20, 111, 101}, nullptr, 0, "", true, false},
        {"widget1", "QWidget", {6, 138, 441, 52}, nullptr, 0, nullptr, true, false},
        {"widget2", "QWidget", {6, 190, 441, 34}, nullptr, 0, nullptr, true, false},
        {"widget3", "QWidget", {6, 226, 441, 72}, nullptr, 0, nullptr, true, false},
        {"m_infoLabel", "QLabel", {69, 230, 311, 61}, "Calibri", 13, "", true, false},
        {"m_scrollArea", "QScrollArea", {6, 299, 441, 141}, "Segoe UI", 9, nullptr, true, false},
        {"m_enableOVMS", "QCheckBox", {}, "Calibri", 12, "Enable OVMS", true, false},
        {"m_chkAV", "QCheckBox", {}, "Calibri", 12, "Disable EPP", true, false},
        {"m_lblOVMSId", "QLabel", {}, "Calibri", 12, "OVMS ID", true, false},
        {"m_lineEditOVMSId", "QLineEdit", {}, "Calibri", 10, "", false, false},
        {"m_lblFpAutoscan", "QLabel", {}, "Calibri", 12, "Fingerprint Autoscan:", true, false},
        {"m_cmbFpAutoscan", "QComboBox", {}, "Calibri", 10, nullptr, false, false},
        {"m_lblConnectIcon", "QLabel", {}, nullptr, 0, nullptr, true, false},
        {"m_lblConnectStatus", "QLabel", {}, "Calibri", 13, "", true, false},
        {"m_btnRefresh", "QPushButton", {}, "Calibri", 12, "Refresh Drives", true, false},
        {"m_btnConfigure", "QPushButton", {}, "Calibri", 12, "Configure Drives", true, false},
        {"m_progressFrame", "QFrame", {}, nullptr, 0, nullptr, true, true},
        {"m_labelProgressWait", "QLabel", {}, "Calibri", 10, "Please wait...", true, false},
        {"m_progressBar", "QProgressBar", {}, nullptr, 0, nullptr, true, false},
    };
    for (const FormWidget& row : table) {
        SCOPED_TRACE(row.name);
        const QWidget* w = Get<QWidget>(*dialog, row.name);
        // Get has already recorded the failure, so the rest of the table can still be checked.
        if (w == nullptr) continue;
        // Get<QWidget> accepts any widget class, so the exact class is compared separately; a
        // subclass with its own meta-object would fail here.
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        if (!row.geometry.isNull()) {
            EXPECT_EQ(w->geometry(), row.geometry);
        }
        if (row.family) {
            EXPECT_EQ(w->font().family(), row.family);
            EXPECT_EQ(w->font().pointSize(), row.pointSize);
        }
        if (row.caption) {
            // Labels, buttons and line edits all have a text property, so one lookup serves them
            // without a cast.
            EXPECT_EQ(w->property("text").toString(), row.caption);
        }
        EXPECT_EQ(w->isEnabled(), row.enabled);
        EXPECT_EQ(w->isHidden(), row.hidden);
    }

    EXPECT_FALSE(Get<QCheckBox>(*dialog, "m_enableOVMS")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(*dialog, "m_chkAV")->isChecked());
    EXPECT_EQ(Get<QLineEdit>(*dialog, "m_lineEditOVMSId")->minimumHeight(), 25);
    EXPECT_EQ(Get<QLabel>(*dialog, "m_lblConnectIcon")->maximumWidth(), 75);
    EXPECT_EQ(Get<QLabel>(*dialog, "m_lblConnectStatus")->minimumHeight(), 50);
    EXPECT_EQ(Get<QPushButton>(*dialog, "m_btnRefresh")->minimumHeight(), 32);
    EXPECT_EQ(Get<QPushButton>(*dialog, "m_btnConfigure")->minimumHeight(), 32);
    // The mask drops the vertical part of the alignment, which is left open here.
    EXPECT_EQ(Get<QLabel>(*dialog, "m_lblOVMSId")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(Get<QLabel>(*dialog, "m_infoLabel")->alignment(), Qt::AlignCenter);
    EXPECT_FALSE(Get<QLabel>(*dialog, "iconLabelEnterprise")->pixmap().isNull());

    const auto* list = Get<QComboBox>(*dialog, "m_cmbFpAutoscan");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "Disable");
    EXPECT_EQ(list->itemText(1), "Enable");
    EXPECT_EQ(list->itemText(2), "Let End User Decide");
    EXPECT_EQ(list->currentIndex(), 0);

    const auto* busy = Get<QProgressBar>(*dialog, "m_progressBar");
    // With minimum and maximum both 0, Qt shows a moving busy indicator in place of a percentage.
    EXPECT_EQ(busy->minimum(), 0);
    EXPECT_EQ(busy->maximum(), 0);
    EXPECT_EQ(busy->format(), "%p% cccc");
    EXPECT_EQ(busy->alignment(), Qt::AlignCenter);
    // Building the dialog starts the server check. Its result is applied here, while the dialog
    // still exists.
    Settle(*dialog);
}

// Laid out, every widget of the form has at least its minimum size (the larger of the one
// it asks for and the one the form sets; for the frame's fixed children only the form's)
// and lies inside its container: idle and while a job runs, with either status text.
TEST_F(DialogTest, LaidOutEveryWidgetKeepsItsMinimumSizeInsideItsContainer)
{
    for (const bool reachable : {true, false}) {
        // Reachability is given to the fake's constructor, so each pass has its own server. It is
        // declared before the dialog and so destroyed after it, when no job can use it any more.
        FakeServerLink server(reachable);
        Tolvane dialog(TolvaneServices{server, source_, "ovms.example.test", folder_.Path()});
        // The status text arrives before the dialog is shown, so the layout is measured with the
        // text of this pass and not with the empty one.
        Settle(dialog);
        dialog.show();
        for (const bool busy : {false, true}) {
            SCOPED_TRACE(testing::Message() << (reachable ? "reachable" : "unreachable") << (busy ? ", busy" : ""));
            // Showing the frame directly gives the layout of a running job without having to hold
            // one.
            Get<QFrame>(dialog, "m_progressFrame")->setVisible(busy);
            // A changed layout is applied through posted events, so sizes read before this call
            // would be the old ones.
            QCoreApplication::processEvents();
            for (const QWidget* w : dialog.findChildren<QWidget*>()) {
                const QString name = w->objectName();
                // Unnamed widgets and those with names starting with qt_ are Qt's own parts, such
                // as a scroll area's viewport. Hidden ones, such as the progress frame in the idle
                // pass, have no up-to-date geometry.
                if (name.isEmpty() || name.startsWith("qt_") || !w->isVisible()) continue;
                const QWidget* container = w->parentWidget();
                // For example, m_btnRefresh has a form minimum height of 32: if its caption asks
                // for less, 32 counts, and if it asks for more, the larger height does.
                const QSize minimum = container->layout() ? w->minimumSize().expandedTo(w->minimumSizeHint())
                                                          : w->minimumSize();
                EXPECT_GE(w->width(), minimum.width()) << name.toStdString();
                EXPECT_GE(w->height(), minimum.height()) << name.toStdString();
                const QRect g = w->geometry();
                // Both rectangles are in the container's coordinates, as geometry() is relative to
                // the parent and rect() starts at 0,0. Only the direct parent is checked, which is
                // enough because each named parent is checked against its own.
                EXPECT_TRUE(container->rect().contains(g))
                    << name.toStdString() << " at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height()
                    << " in " << container->width() << "x" << container->height();
            }
        }
    }
}

TEST_F(DialogTest, TabOrderRunsFromTheIdFieldToTheDriveList)
{
    const auto dialog = MakeDialog();
    const std::vector<const char*> order{"m_lineEditOVMSId", "m_btnRefresh", "m_btnConfigure",
                                         "m_enableOVMS",     "m_chkAV",      "m_scrollArea"};
    // Each widget must be the direct successor of the one before, so another widget slipped in
    // between fails the test. Six names give five pairs; writing the bound as i + 1 keeps order[i
    // + 1] inside the vector.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_EQ(Get<QWidget>(*dialog, order[i])->nextInFocusChain(), Get<QWidget>(*dialog, order[i + 1]))
            << order[i];
    }
    Settle(*dialog);
}

TEST_F(DialogTest, TwentyResourcesAreCompiledInUncompressedAndTheStyleSheetIsApplied)
{
    QStringList files;
    // The iterator does not descend into subfolders, so the count covers only files lying directly
    // in these four folders. Adding or removing a resource there means changing the 20 below.
    for (const char* folder : {":/qss", ":/icons", ":/images", ":/signalFrames"}) {
        for (QDirIterator it(folder, QDir::Files); it.hasNext();) files << it.next();
    }
    EXPECT_EQ(files.size(), 20);
    for (const QString& path : files) {
        const QResource resource(path);
        EXPECT_TRUE(resource.isValid()) << path.toStdString();
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression) << path.toStdString();
    }
    // The frames are numbered from 0 to 5. The total alone would not notice one that was renamed.
    for (int frame = 0; frame < 6; ++frame) {
        EXPECT_TRUE(files.contains(QString(":/signalFrames/Signal%1-0.2s.png").arg(frame))) << frame;
    }

    QFile sheet(":/qss/Tolvane.qss");
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const auto dialog = MakeDialog();
    // The whole text is compared, so the dialog has to apply the sheet as it stands, with nothing
    // added or replaced.
    EXPECT_EQ(dialog->styleSheet(), QString::fromLatin1(sheet.readAll()));
    Settle(*dialog);
}

TEST_F(DialogTest, ButtonsLabelsAndCheckBoxesEachGetAFusionStyleOfTheirOwn)
{
    const auto dialog = MakeDialog();
    QList<QWidget*> styled;
    for (QWidget* w : dialog->findChildren<QPushButton*>()) styled << w;
    for (QWidget* w : dialog->findChildren<QLabel*>()) styled << w;
    for (QWidget* w : dialog->findChildren<QCheckBox*>()) styled << w;
    // The styles are direct children of the dialog, which therefore deletes them. Equal counts
    // alone would still allow two widgets to share a style while another goes unused, which is why
    // the styles in use are also put into a set: sharing would make the set smaller than the list
    // of widgets.
    const QList<QStyle*> styles = dialog->findChildren<QStyle*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(styles.size(), styled.size());
    for (const QStyle* style : styles) EXPECT_EQ(style->name(), "fusion");
    QSet<QStyle*> distinct;
    for (QWidget* w : styled) distinct.insert(w->style());
    EXPECT_EQ(distinct.size(), styled.size());
    // The dialog's own style must not be one of them, or a widget would merely be using what it
    // inherits.
    EXPECT_FALSE(distinct.contains(dialog->style()));
    Settle(*dialog);
}

TEST_F(DialogTest, StyleSheetColoursLabelsAndDisabledButtons)
{
    const auto dialog = MakeDialog();
    const QColor green(150, 204, 62);
    const std::vector<std::pair<const char*, QColor>> colours{
        {"m_lblFpAutoscan", green},    {"m_lblConnectStatus", green}, {"m_labelProgressWait", green},
        {"m_lblOVMSId", Qt::white},    {"m_infoLabel", QColor(241, 80, 88)},
        {"m_enableOVMS", green},       {"m_chkAV", green}};
    for (const auto& [name, colour] : colours) {
        QWidget* w = Get<QWidget>(*dialog, name);
        // The sheet's colours reach the palette only when a widget is polished, which Qt otherwise
        // puts off until it is first shown.
        w->ensurePolished();
        EXPECT_EQ(w->palette().color(QPalette::WindowText), colour) << name;
    }
    dialog->show();
    for (const char* name : {"m_btnRefresh", "m_btnConfigure"}) {
        auto* button = Get<QPushButton>(*dialog, name);
        // The enabled caption is white and has to be counted before the button is disabled, since
        // its colour changes to #A9A9A9 then. The two counts are taken from the same caption at
        // the same size, so they differ by weight alone.
        const int enabledInk = PixelsOf(*button, Qt::white);
        button->setEnabled(false);
        EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor("#A9A9A9")) << name;
        // The same caption in bold covers more pixels than in the regular weight.
        EXPECT_GT(PixelsOf(*button, QColor("#A9A9A9")), enabledInk) << name;
    }
    Settle(*dialog);
}

TEST_F(DialogTest, FontsFollowTheDisplaysResolution)
{
    const auto dialog = MakeDialog();
    const std::vector<const char*> scaled{"m_enableOVMS",      "m_lblFpAutoscan", "m_chkAV",
                                          "m_lblOVMSId",       "m_lineEditOVMSId", "m_infoLabel",
                                          "m_lblConnectStatus", "m_btnConfigure",  "m_btnRefresh"};
    // The resolutions are passed in directly, so no real display is needed. 120 by 120 gives 9
    // points and 144 by 144 gives 7, while the unequal pair 120 by 144 falls back to the
    // application font's size. All three run on one dialog, so each call has to replace the sizes
    // set by the call before it.
    for (const auto& [dpi, size] : std::vector<std::pair<QPoint, int>>{
             {{120, 120}, 9}, {{144, 144}, 7}, {{120, 144}, QApplication::font().pointSize()}}) {
        dialog->AdjustFontsForDpi(dpi.x(), dpi.y());
        for (const char* name : scaled) EXPECT_EQ(Get<QWidget>(*dialog, name)->font().pointSize(), size) << name;
    }
    // This label is not among the scaled ones and keeps the size from the form.
    EXPECT_EQ(Get<QWidget>(*dialog, "m_labelProgressWait")->font().pointSize(), 10);
    Settle(*dialog);
}

TEST_F(DialogTest, ServerStateShowsInTheStatusLineAndIcon)
{
    for (const bool reachable : {true, false}) {
        FakeServerLink server(reachable);
        Tolvane dialog(TolvaneServices{server, source_, "ovms.example.test", folder_.Path()});
        auto* status = Get<QLabel>(dialog, "m_lblConnectStatus");
        // Still empty even if the check has already ended on its thread, because the result is
        // applied only when this thread processes events.
        EXPECT_EQ(status->text(), "");
        Settle(dialog);
        // The dialog is given only the host name; scheme and path are added by the code under
        // test.
        EXPECT_EQ(server.CheckedUrl(), "https://ovms.example.test/wsf/webservice.php");
        EXPECT_EQ(status->text(), reachable ? "Ready to Configure Drives" : "Failed to establish OVMS secure connection!");
        const QString frame = reachable ? ":/signalFrames/Signal3-0.2s.png" : ":/signalFrames/Signal5-0.2s.png";
        // QPixmap has no comparison of its own, so both are turned into images and compared by
        // content.
        EXPECT_EQ(Get<QLabel>(dialog, "m_lblConnectIcon")->pixmap().toImage(), QPixmap(frame).toImage());
        // Drives can be listed without the server, so Refresh is enabled in both passes.
        EXPECT_TRUE(Get<QPushButton>(dialog, "m_btnRefresh")->isEnabled());
    }
}

struct DriveRow {
    std::uint16_t productId;
    const char* letters;  // the scanner's, the first one a CD-ROM
    const char* inUseMode;  // property 2, or null
    const char* text;
    bool checked, checkable;
};

// Goes from four drives to one and then to none on the same dialog, so each refresh has to remove
// what the one before it built.
TEST_F(DialogTest, DriveListHasOneBoxPerDriveAndIsRebuiltWithFewer)
{
    InstallLibraries();
    const std::vector<DriveRow> rows{
        {0x3111, "FE", nullptr, "FE", true, true},
        {0x6000, "GH", "USER_PASS", "GH   Drive already in use. Can not be configured.", false, false},
        {0x5304, "IJ", "NONE", "IJ", true, true},
        {0x3111, "KL", "MASTER_AND_USER", "KL   Drive already in use. Can not be configured.", false, false}};
    nlohmann::json modes = nlohmann::json::object();
    for (const DriveRow& row : rows) {
        source_.AddDrive(row.productId, row.letters, row.letters[0]);
        const char sessionLetter = row.productId == 0x6000 ? row.letters[1] : row.letters[0];
        if (row.inUseMode) modes[std::string(1, sessionLetter)] = {{"2", row.inUseMode}};
    }
    folder_.SetScenario({{"devices", {"FE", "GH", "IJ", "KL"}}});
    folder_.SetHiddenState({{"drives", modes}});

    const auto dialog = MakeDialog();
    // The server check ends first, so the disabled buttons seen below come from the refresh alone.
    Settle(*dialog);
    Get<QPushButton>(*dialog, "m_btnRefresh")->click();
    // Checked before any event is processed: the click itself must disable the buttons, or a
    // second click could start another job in between.
    EXPECT_FALSE(Get<QPushButton>(*dialog, "m_btnRefresh")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(*dialog, "m_btnConfigure")->isEnabled());
    EXPECT_FALSE(Get<QFrame>(*dialog, "m_progressFrame")->isHidden());
    Settle(*dialog);
    EXPECT_TRUE(Get<QPushButton>(*dialog, "m_btnRefresh")->isEnabled());
    EXPECT_TRUE(Get<QPushButton>(*dialog, "m_btnConfigure")->isEnabled());
    EXPECT_TRUE(Get<QFrame>(*dialog, "m_progressFrame")->isHidden());
    EXPECT_EQ(Get<QLabel>(*dialog, "m_infoLabel")->text(), "");
    EXPECT_TRUE(Get<QComboBox>(*dialog, "m_cmbFpAutoscan")->isEnabled());

    const QList<QCheckBox*> boxes = DriveBoxes(*dialog);
    ASSERT_EQ(boxes.size(), static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].letters);
        EXPECT_EQ(boxes[i]->objectName(), QString("chk%1").arg(i));
        EXPECT_EQ(boxes[i]->text(), rows[i].text);
        EXPECT_EQ(boxes[i]->isChecked(), rows[i].checked);
        EXPECT_EQ(boxes[i]->isCheckable(), rows[i].checkable);
    }

    // A QPointer turns null when its object is deleted, so it can show that the old box is really
    // gone and not just hidden. The plain pointers in boxes must not be used after the next
    // refresh.
    const QPointer<QCheckBox> old = boxes.back();
    // Changed only after Settle, when no job is reading the list.
    source_.drives.resize(1);
    Get<QPushButton>(*dialog, "m_btnRefresh")->click();
    Settle(*dialog);
    EXPECT_TRUE(old.isNull());
    ASSERT_EQ(DriveBoxes(*dialog).size(), 1);
    EXPECT_EQ(DriveBoxes(*dialog).front()->text(), "FE");
    EXPECT_TRUE(Get<QComboBox>(*dialog, "m_cmbFpAutoscan")->isEnabled());

    source_.drives.clear();
    Get<QPushButton>(*dialog, "m_btnRefresh")->click();
    Settle(*dialog);
    EXPECT_TRUE(DriveBoxes(*dialog).empty());
    // With no drive left, the list area holds one label in place of the boxes.
    const QList<QLabel*> waiting = Get<QScrollArea>(*dialog, "m_scrollArea")->widget()->findChildren<QLabel*>();
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.front()->text(), "\tWaiting for drives to be connected .. ");
    EXPECT_EQ(Get<QLabel>(*dialog, "m_infoLabel")->text(), "Connect Vardex drive(s)\nand click <Refresh Drives>");
}

TEST_F(DialogTest, EveryDriveGetsABoxBeyondTwelve)
{
    // D to Q are 14 letters, so the last box has index 13 and is named chk13.
    for (char letter = 'D'; letter <= 'Q'; ++letter) source_.AddDrive(0x3111, std::string(1, letter));
    const auto dialog = MakeDialog();
    Get<QPushButton>(*dialog, "m_btnRefresh")->click();
    Settle(*dialog);
    const QList<QCheckBox*> boxes = DriveBoxes(*dialog);
    ASSERT_EQ(boxes.size(), 14);
    EXPECT_EQ(boxes.back()->objectName(), "chk13");
    EXPECT_EQ(boxes.back()->text(), "Q");
}

TEST_F(DialogTest, FailedOrRaisingScanLeavesTheButtonsEnabled)
{
    source_.AddDrive(0x3111, "EF", 'F');
    const auto dialog = MakeDialog();
    Get<QPushButton>(*dialog, "m_btnRefresh")->click();
    Settle(*dialog);
    ASSERT_EQ(DriveBoxes(*dialog).size(), 1);

    // A scan that raises and a scan that reports failure end differently: the first leaves the old
    // list standing, the second empties it and shows a message. Both must bring the buttons back
    // and hide the progress frame.
    source_.scanRaises = true;
    Get<QPushButton>(*dialog, "m_btnRefresh")->click();
    Settle(*dialog);
    EXPECT_TRUE(Get<QPushButton>(*dialog, "m_btnRefresh")->isEnabled());
    EXPECT_TRUE(Get<QPushButton>(*dialog, "m_btnConfigure")->isEnabled());
    EXPECT_TRUE(Get<QFrame>(*dialog, "m_progressFrame")->isHidden());
    EXPECT_EQ(DriveBoxes(*dialog).size(), 1);  // the list of the last good refresh stays

    source_.scanRaises = false;
    source_.scanFails = true;
    Get<QPushButton>(*dialog, "m_btnRefresh")->click();
    Settle(*dialog);
    EXPECT_EQ(Get<QLabel>(*dialog, "m_infoLabel")->text(), "Failed to enumerate USB devices.");
    EXPECT_TRUE(DriveBoxes(*dialog).empty());
}

TEST_F(DialogTest, ButtonsComeBackOnlyOnceTheRefreshThreadHasEnded)
{
    // The first latch tells the test that the job is inside the listing, the second holds it
    // there. Both are declared before the dialog, so they outlive its job. Each has a count of
    // one, so the hook is good for a single listing.
    std::latch listing(1), release(1);
    source_.onListDrives = [&] {
        listing.count_down();
        release.wait();
    };
    const auto dialog = MakeDialog();
    auto* refresh = Get<QPushButton>(*dialog, "m_btnRefresh");
    auto* configure = Get<QPushButton>(*dialog, "m_btnConfigure");
    refresh->click();
    listing.wait();
    dialog->BuildDriveList();  // as when the list arrives before the job's thread has ended
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_FALSE(configure->isEnabled());
    // Must come before Settle, which would otherwise wait forever for the held job.
    release.count_down();
    Settle(*dialog);
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_TRUE(configure->isEnabled());
}

// One click on Configure with the state set before it and what must follow. starts tells whether a
// job begins, which shows in the button being disabled straight after the click.
struct ConfigureClick {
    const char* name;
    bool refresh;  // the list holds drive FE
    bool uncheckDrives;
    bool enableOVMS;
    const char* id;
    bool disableAV;
    const char* info;
    bool starts;
    const char* sent;  // a part of the one enrolment URL sent, or null when none is
    // gtest finds this function by argument lookup and prints the case's name instead of the bytes
    // of the struct.
    friend void PrintTo(const ConfigureClick& c, std::ostream* os) { *os << c.name; }
};

class ConfigureClicks : public DialogTest, public ::testing::WithParamInterface<ConfigureClick> {};

TEST_P(ConfigureClicks, AreCheckedBeforeAnyJobStarts)
{
    const ConfigureClick& c = GetParam();
    InstallLibraries();
    folder_.SetScenario({{"devices", {"FE"}}});
    server_.SetReplies({{0, "Code accepted"}});
    source_.AddDrive(0x3111, "EF", 'F');
    const auto dialog = MakeDialog();
    if (c.refresh) {
        Get<QPushButton>(*dialog, "m_btnRefresh")->click();
        Settle(*dialog);
    }
    if (c.uncheckDrives) {
        for (QCheckBox* box : DriveBoxes(*dialog)) box->setChecked(false);
    }
    if (c.enableOVMS) Get<QCheckBox>(*dialog, "m_enableOVMS")->click();
    // setText also works on a disabled field, so the ID can be set whether or not OVMS was
    // enabled.
    Get<QLineEdit>(*dialog, "m_lineEditOVMSId")->setText(c.id);
    Get<QCheckBox>(*dialog, "m_chkAV")->setChecked(c.disableAV);

    Get<QPushButton>(*dialog, "m_btnConfigure")->click();
    // Read before events are processed, so it shows whether this click started a job and not how
    // the job ended.
    EXPECT_EQ(Get<QPushButton>(*dialog, "m_btnConfigure")->isEnabled(), !c.starts);
    Settle(*dialog);
    EXPECT_EQ(Get<QLabel>(*dialog, "m_infoLabel")->text(), c.info);
    EXPECT_TRUE(Get<QPushButton>(*dialog, "m_btnConfigure")->isEnabled());
    const std::vector<std::string> urls = server_.Urls();
    // Stops the test when the count is wrong, so front() below is never called on an empty list.
    ASSERT_EQ(urls.size(), c.sent ? 1u : 0u);
    if (c.sent) {
        EXPECT_NE(urls.front().find(c.sent), std::string::npos) << urls.front();
    }
}

// The first three cases are refused and start nothing. An empty ID drops only the enrolment: with
// EPP also chosen, a job still starts, no URL is sent and the message stays. Three blanks are not
// taken as empty, but are trimmed before sending, which leaves the two slashes after enroll with
// nothing between them. The names become part of the test names, so they may contain only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Validations, ConfigureClicks,
    ::testing::Values(
        ConfigureClick{"NoOption", true, false, false, "", false, "Please select at least one\noption to configure.", false,
                       nullptr},
        ConfigureClick{"NoDriveListed", false, false, false, "", true, "Please select at least one\ndevice to configure.",
                       false, nullptr},
        ConfigureClick{"NoDriveChecked", true, true, false, "", true, "Please select at least one\ndevice to configure.",
                       false, nullptr},
        ConfigureClick{"EmptyIdSkipsOnlyTheEnrolment", true, false, true, "", true, "OVMS Hosted ID cannot be empty.",
                       true, nullptr},
        ConfigureClick{"IdOfBlanksIsSentAsAnEmptySegment", true, false, true, "   ", false, "", true,
                       "/app.php/device/enroll//5C2E/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, ConfigureWritesTheResultLinesOfTheRequestedDrivesOnly)
{
    const auto dialog = DialogListingTwoDrives();
    // Configure writes into the existing boxes and does not rebuild the list, so these pointers
    // stay valid to the end of the test.
    QList<QCheckBox*> boxes = DriveBoxes(*dialog);
    ASSERT_EQ(boxes.size(), 2);
    boxes[1]->setChecked(false);
    Get<QCheckBox>(*dialog, "m_enableOVMS")->click();
    EXPECT_TRUE(Get<QLineEdit>(*dialog, "m_lineEditOVMSId")->isEnabled());
    // The outer blanks are trimmed and the inner one is encoded, so the URL carries ORG%207.
    Get<QLineEdit>(*dialog, "m_lineEditOVMSId")->setText("  ORG 7  ");
    Get<QCheckBox>(*dialog, "m_chkAV")->setChecked(true);

    Get<QPushButton>(*dialog, "m_btnConfigure")->click();
    Settle(*dialog);
    EXPECT_EQ(boxes[0]->text(), "FE    Registration successful. OVMS enabled.  AV disabled.  ");
    EXPECT_EQ(boxes[1]->text(), "IJ");
    EXPECT_TRUE(boxes[0]->isChecked());
    EXPECT_FALSE(boxes[1]->isChecked());
    ASSERT_EQ(server_.Urls().size(), 1u);
    EXPECT_NE(server_.Urls().front().find("/enroll/ORG%207/5C2E/3111/"), std::string::npos);
}

TEST_F(DialogTest, ClosingWhileAJobRunsWaitsForIt)
{
    server_.HoldChecks();
    auto dialog = MakeDialog();
    // Makes sure the job is inside the check before the dialog is closed; otherwise it might not
    // have begun and there would be nothing to wait for.
    server_.WaitUntilChecking();
    dialog->show();
    dialog->close();
    std::latch destroying(1);
    // The release has to come from another thread, since this one is blocked in reset() until the
    // check returns. The latch keeps the release back until the dialog is about to be destroyed.
    std::thread releaser([&] {
        destroying.wait();
        server_.Release();
    });
    destroying.count_down();
    dialog.reset();
    EXPECT_TRUE(server_.CheckReturned());
    // A std::thread that is destroyed without being joined ends the program.
    releaser.join();
}

// Closing mid-configure (Escape, the window's close) keeps the window, saying the run is
// finishing: the drive in flight finishes its step, no further drive or option starts, and
// the window closes once the run has ended.
TEST_F(DialogTest, ClosingMidConfigureFinishesTheDriveInFlightAndStartsNoOther)
{
    const auto dialog = DialogListingTwoDrives();
    dialog->show();
    Get<QCheckBox>(*dialog, "m_enableOVMS")->click();
    Get<QLineEdit>(*dialog, "m_lineEditOVMSId")->setText("ORG7");
    Get<QCheckBox>(*dialog, "m_chkAV")->setChecked(true);
    // Discards the calls recorded during the refresh, so the list taken at the end holds only
    // those of the configure run.
    folder_.TakeCalls();
    server_.HoldEnrolments();
    Get<QPushButton>(*dialog, "m_btnConfigure")->click();
    server_.WaitUntilEnrolling();  // the first drive's enrolment, on a server that does not answer yet

    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    auto* finishing = Get<QLabel>(*dialog, "m_labelProgressWait");
    QCoreApplication::processEvents();  // laid out again for the longer text
    EXPECT_TRUE(finishing->isVisible());
    EXPECT_EQ(finishing->text(), "Closing once the drive in progress has finished its step.");
    EXPECT_GE(finishing->width(), finishing->minimumSizeHint().width()) << "the text is cut";
    // Escape and the window's close take different ways into the dialog, so both are tried while
    // the enrolment is held.
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    server_.Release();
    Settle(*dialog);
    // The test does not close the window again: the close asked for earlier takes effect once the
    // run has ended.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(server_.Urls().size(), 1u);
    std::vector<std::string> steps;
    for (const std::string& call : folder_.TakeCalls()) {
        if (call.rfind("Hidden.Initialize", 0) == 0 || call.rfind("Hidden.Set", 0) == 0) steps.push_back(call);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"Hidden.Initialize(F)", "Hidden.Initialize(F)",
                                               "Hidden.SetStringProperty(14,true)",
                                               "Hidden.SetStringProperty(118,VNA)"}));
}

// A close already waiting when Configure is clicked (Escape pressed with the click) is
// handled once the run has started: the window stays while a drive is in flight, the
// second drive is not started, and the window closes when the run has ended.
TEST_F(DialogTest, AClosePendingAtTheConfigureClickStartsNoFurtherDrive)
{
    const auto dialog = DialogListingTwoDrives();
    dialog->show();
    Get<QCheckBox>(*dialog, "m_enableOVMS")->click();
    Get<QLineEdit>(*dialog, "m_lineEditOVMSId")->setText("ORG7");
    server_.HoldEnrolments();
    // The event is queued, not delivered, so it is still waiting when the click below begins. Qt's
    // event queue takes ownership and deletes it, so it has to be allocated with new.
    QCoreApplication::postEvent(dialog.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    Get<QPushButton>(*dialog, "m_btnConfigure")->click();
    EXPECT_TRUE(dialog->isVisible()) << "closed while the run goes on";

    server_.Release();
    Settle(*dialog);
    EXPECT_FALSE(dialog->isVisible());
    // The test does not wait for the first enrolment to begin, so none or one may have been sent,
    // but not a second for IJ.
    EXPECT_LE(server_.Urls().size(), 1u);
}

}  // namespace
}  // namespace tolvane::test
