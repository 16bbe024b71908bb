/*
 * Runs the dialog on the GUI thread and its slow work on three job threads. A button slot shows
 * the busy state and starts a job with the dialog as its argument; the job leaves its results in
 * members, and a slot on the GUI thread puts them into widgets. Refresh and configure share
 * manager_ and the drive lists, so the buttons stay disabled until neither thread runs. The
 * reachability check is started once, by the constructor, and its answer sets the status text and
 * the icon. Closing goes through done(), which defers it while a configure runs.
 */
#include "app/Tolvane.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <algorithm>

#include "app/RefreshJob.h"
#include "ui_Tolvane.h"

namespace tolvane {
namespace {

constexpr const char* kConnectedFrame = ":/signalFrames/Signal3-0.2s.png";
constexpr const char* kNotConnectedFrame = ":/signalFrames/Signal5-0.2s.png";
constexpr const char* kFinishingText = "Closing once the drive in progress has finished its step.";

// A resource that cannot be opened gives an empty string, which leaves the dialog without a style
// sheet.
QString StyleSheet()
{
    QFile file(":/qss/Tolvane.qss");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

}  // namespace

Tolvane::Tolvane(const TolvaneServices& services, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::Tolvane>()),
      server_(services.server),
      serverHost_(services.serverHost),
      manager_(services.drives, services.server, services.libraryDir)
{
    ui_->setupUi(this);
    resize(465, 460);
    setWindowTitle("OVMS Hosted Tolvane");
    setStyleSheet(StyleSheet());
    // Must follow setupUi, because it restyles only the child widgets that exist by now; drive
    // boxes built later are not touched.
    ApplyFusionStyle();
    setWindowFlags(windowFlags() & Qt::FramelessWindowHint);

    refreshJob_ = std::make_unique<Executor>();
    configureJob_ = std::make_unique<Executor>();
    serverJob_ = std::make_unique<Executor>();
    // Needs the three executors, whose finished() signals it connects, and must come before the
    // first StartJob so that the end of a quick job is not missed.
    ConnectSignals();

    ui_->m_lineEditOVMSId->setEnabled(false);
    ui_->m_progressFrame->hide();
    ui_->m_cmbFpAutoscan->setEnabled(false);
    StartJob(*serverJob_, "Server thread", &ServerThreadProc);
    if (!animationTimer_.isActive()) {
        animationTimer_.setSingleShot(true);
        animationTimer_.start(100);
    }
    if (logicalDpiX() != 96 && logicalDpiY() != 96) AdjustFontsForDpi(logicalDpiX(), logicalDpiY());
}

// The jobs use manager_, server_ and other members through a bare pointer to the dialog, so they
// must have ended before any member goes. Setting closing_ first keeps a running configure from
// starting another drive, which shortens the wait. WaitForJobs dereferences all three executors
// and so has to come before the resets.
Tolvane::~Tolvane()
{
    animationTimer_.stop();
    closing_ = true;
    WaitForJobs();
    refreshJob_.reset();
    configureJob_.reset();
    serverJob_.reset();
}

// progresBar_si is emitted on the refresh thread, and the queued connection moves its slot to the
// GUI thread, where widgets may be touched. A failed connection skips the ones after it and only
// logs a warning; the dialog still opens.
void Tolvane::ConnectSignals()
{
    // Each connection is made only when the one before it succeeded.
    const bool connected =
        connect(ui_->m_enableOVMS, &QCheckBox::clicked, this, &Tolvane::OnBtnEnableOVMS) &&
        connect(ui_->m_btnRefresh, &QPushButton::released, this, &Tolvane::OnBtnRefresh) &&
        connect(ui_->m_btnConfigure, &QPushButton::released, this, &Tolvane::OnBtnConfigure) &&
        connect(&animationTimer_, &QTimer::timeout, this, &Tolvane::DoSignalAnimation) &&
        connect(this, &Tolvane::progresBar_si, this, &Tolvane::progresBar_sl, Qt::QueuedConnection) &&
        connect(refreshJob_.get(), &QThread::finished, this, &Tolvane::StopRefreshThread) &&
        connect(configureJob_.get(), &QThread::finished, this, &Tolvane::StopConfigThread) &&
        connect(serverJob_.get(), &QThread::finished, this, &Tolvane::StopConnectivityThread);
    if (!connected) qWarning("Tolvane: a signal could not be connected");
}

void Tolvane::StartJob(Executor& job, const char* name, Executor::JobFunction function)
{
    job.setObjectName(name);
    // The job function gets this as a void pointer and must cast it back to exactly Tolvane*.
    job.Execute(function, this);
}

void Tolvane::WaitForJobs()
{
    // wait() returns at once for a thread that was never started or has already ended.
    for (Executor* job : {refreshJob_.get(), configureJob_.get(), serverJob_.get()}) job->wait();
}

void Tolvane::ApplyFusionStyle()
{
    QList<QWidget*> widgets;
    for (QWidget* w : findChildren<QPushButton*>()) widgets << w;
    for (QWidget* w : findChildren<QLabel*>()) widgets << w;
    for (QWidget* w : findChildren<QCheckBox*>()) widgets << w;
    for (QWidget* w : widgets) {
        QStyle* style = QStyleFactory::create("Fusion");
        if (style == nullptr) return;
        style->setParent(this);  // outlives the widgets, which the dialog deletes first
        w->setStyle(style);
    }
}

// Only two settings change the size: 120 by 120 dpi gives 9 points and 144 by 144 gives 7. At
// another value, such as 192, the listed widgets get the application font at its own size.
void Tolvane::AdjustFontsForDpi(int dpiX, int dpiY)
{
    QFont font = QApplication::font();
    if (dpiX == 120 && dpiY == 120) {
        font.setPointSize(9);
    } else if (dpiX == 144 && dpiY == 144) {
        font.setPointSize(7);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->m_enableOVMS, ui_->m_lblFpAutoscan, ui_->m_chkAV, ui_->m_lblOVMSId, ui_->m_lineEditOVMSId,
             ui_->m_infoLabel, ui_->m_lblConnectStatus, ui_->m_btnConfigure, ui_->m_btnRefresh}) {
        w->setFont(font);
    }
}

void Tolvane::ShowBusy(bool busy)
{
    // The buttons come back only once no drive job's thread runs: the drive list arrives
    // before the refresh thread has ended, and a click then must not start the other job.
    const bool idle = !busy && !refreshJob_->isRunning() && !configureJob_->isRunning();
    ui_->m_btnRefresh->setEnabled(idle);
    ui_->m_btnConfigure->setEnabled(idle);
    // Follows busy, not idle: when the drive list arrives before the refresh thread has ended, the
    // indicator disappears while the buttons stay disabled until StopRefreshThread calls again.
    ui_->m_progressFrame->setVisible(busy);
}

void Tolvane::OnBtnEnableOVMS()
{
    ui_->m_lineEditOVMSId->setEnabled(ui_->m_enableOVMS->isChecked());
}

void Tolvane::OnBtnRefresh()
{
    ui_->m_infoLabel->clear();
    ShowBusy(true);
    // Lets the cleared text and the busy state be painted before the job starts.
    QCoreApplication::processEvents();
    StartJob(*refreshJob_, "Refresh Drives thread", &RefreshThreadProc);
}

// Runs on the refresh thread. The three members are written before the signal is emitted, and the
// GUI thread reads them only in the queued slot, so they need no lock; a write after the emit
// would race with BuildDriveList.
int Tolvane::RefreshThreadProc(void* self)
{
    auto* dialog = static_cast<Tolvane*>(self);
    RefreshResult result = RefreshDrives(dialog->manager_);
    dialog->drives_ = std::move(result.drives);
    dialog->inUse_ = std::move(result.inUse);
    dialog->refreshInfo_ = std::move(result.infoText);
    emit dialog->progresBar_si();
    return 0;
}

void Tolvane::progresBar_sl()
{
    ui_->m_infoLabel->setText(QString::fromStdString(refreshInfo_));
    BuildDriveList();
}

// Builds one box per drive in the order of drives_, because TakeConfigureRequest uses a box's
// index to find its drive. An empty list, after a failed scan as well, shows a waiting label
// instead.
void Tolvane::BuildDriveList()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    driveCheckBoxes_.clear();
    if (drives_.empty()) {
        layout->addWidget(new QLabel("\tWaiting for drives to be connected .. "), 0, Qt::AlignHCenter);
    }
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        auto* box = new QCheckBox;
        box->setObjectName(QString("chk%1").arg(i));
        box->setCheckable(true);
        const QString drive = QString::fromStdString(drives_[i]);
        // A drive without a flag in inUse_ counts as free.
        if (i < inUse_.size() && inUse_[i]) {
            box->setChecked(false);
            // A box that cannot be checked stays unchecked, which keeps the drive out of every
            // configure request.
            box->setCheckable(false);
            box->setText(drive + "   Drive already in use. Can not be configured.");
        } else {
            box->setChecked(true);
            box->setText(drive);
        }
        layout->addWidget(box);
        driveCheckBoxes_ << box;
    }
    layout->setAlignment(Qt::AlignTop);
    ui_->m_scrollArea->setWidget(content);  // deletes the earlier list with its boxes
    ShowBusy(false);
    QCoreApplication::processEvents();
}

void Tolvane::StopRefreshThread()
{
    // finished() is emitted from the ending thread itself; after the wait isRunning() is false, so
    // ShowBusy can enable the buttons.
    refreshJob_->wait();
    ShowBusy(false);
    QCoreApplication::processEvents();
    // The combo's enabled state carries meaning: OnBtnConfigure counts it as a chosen option and
    // TakeConfigureRequest copies it into setAutoscan.
    if (manager_.HasFingerprintDrive()) ui_->m_cmbFpAutoscan->setEnabled(true);
}

bool Tolvane::ValidateHostedId()
{
    if (!ui_->m_enableOVMS->isChecked() || !ui_->m_lineEditOVMSId->text().isEmpty()) return true;
    ui_->m_infoLabel->setText("OVMS Hosted ID cannot be empty.");
    return false;
}

ConfigureRequest Tolvane::TakeConfigureRequest()
{
    ConfigureRequest request;
    for (qsizetype i = 0; i < driveCheckBoxes_.size(); ++i) {
        if (!driveCheckBoxes_[i]->isChecked()) continue;
        request.drives.push_back(drives_[static_cast<std::size_t>(i)]);
        requestedBoxes_ << driveCheckBoxes_[i];
    }
    request.enrolOVMS = ui_->m_enableOVMS->isChecked() && ValidateHostedId();
    request.hostedId = ui_->m_lineEditOVMSId->text().trimmed().toStdString();
    request.disableAV = ui_->m_chkAV->isChecked();
    request.setAutoscan = ui_->m_cmbFpAutoscan->isEnabled();
    request.autoscanMode = ui_->m_cmbFpAutoscan->currentIndex();
    return request;
}

void Tolvane::OnBtnConfigure()
{
    ui_->m_infoLabel->clear();
    manager_.ClearMessage();
    requestedBoxes_.clear();
    resultLines_.clear();
    if (!ui_->m_enableOVMS->isChecked() && !ui_->m_chkAV->isChecked() && !ui_->m_cmbFpAutoscan->isEnabled()) {
        ui_->m_infoLabel->setText("Please select at least one\noption to configure.");
        return;
    }
    // Also true when there are no boxes, so an empty drive list ends here too.
    if (std::none_of(driveCheckBoxes_.begin(), driveCheckBoxes_.end(),
                     [](const QCheckBox* box) { return box->isChecked(); })) {
        ui_->m_infoLabel->setText("Please select at least one\ndevice to configure.");
        return;
    }
    request_ = TakeConfigureRequest();
    // Reset before the thread starts, so that a close during the run is not overwritten.
    closing_ = false;
    ShowBusy(true);
    // Started before pending events run: a close among them then finds the run going.
    StartJob(*configureJob_, "Configure Drives thread", &ConfigureThreadProc);
    QCoreApplication::processEvents();
}

int Tolvane::ConfigureThreadProc(void* self)
{
    auto* dialog = static_cast<Tolvane*>(self);
    // The job reads request_ and writes resultLines_; the GUI thread uses the lines only after
    // StopConfigThread has waited for the thread.
    dialog->resultLines_ = ConfigureDrives(dialog->manager_, dialog->request_, dialog->serverHost_, dialog->closing_);
    return 0;
}

void Tolvane::StopConfigThread()
{
    configureJob_->wait();
    if (closing_) {  // closed during the run: its buttons do not come back for a last click
        QDialog::done(closeResult_);
        return;
    }
    // Bounded by both lists, since a run may return fewer lines than there are boxes; the
    // remaining boxes keep their text.
    for (qsizetype j = 0; j < requestedBoxes_.size() && j < static_cast<qsizetype>(resultLines_.size()); ++j) {
        // The QPointer is null if the box has been deleted since the run began.
        if (QCheckBox* box = requestedBoxes_[j]) box->setText(QString::fromStdString(resultLines_[static_cast<std::size_t>(j)]));
    }
    ShowBusy(false);
    QCoreApplication::processEvents();
}

// QDialog routes accept, reject and the window's close button through here. During a configure it
// only records the result, and StopConfigThread closes the dialog with it; a repeated close
// replaces the recorded result. A running refresh or server check does not hold the window open.
void Tolvane::done(int result)
{
    if (!configureJob_->isRunning()) {
        QDialog::done(result);
        return;
    }
    closing_ = true;
    closeResult_ = result;
    ui_->m_labelProgressWait->setText(kFinishingText);  // above the busy indicator, which stays
}

int Tolvane::ServerThreadProc(void* self)
{
    auto* dialog = static_cast<Tolvane*>(self);
    dialog->reachable_ = dialog->server_.CheckReachable("https://" + dialog->serverHost_ + "/wsf/webservice.php");
    return 0;
}

void Tolvane::StopConnectivityThread()
{
    serverJob_->wait();
    // connected_ is the GUI thread's own copy; until this slot runs it is false and the icon shows
    // the unconnected frame.
    connected_ = reachable_;
    ui_->m_lblConnectStatus->setText(connected_ ? "Ready to Configure Drives"
                                                : "Failed to establish OVMS secure connection!");
    animationTimer_.setSingleShot(true);
    animationTimer_.start(100);
    // Updates the icon at once and overrides the 100 ms start above: the timer is stopped when
    // connected, otherwise set to 300 ms.
    DoSignalAnimation();
}

// Re-arms its own single-shot timer every 300 ms while unconnected, and stops it for good once
// connected_ is true.
void Tolvane::DoSignalAnimation()
{
    if (connected_) {
        ui_->m_lblConnectIcon->setPixmap(QPixmap(kConnectedFrame));
        animationTimer_.stop();
        return;
    }
    ui_->m_lblConnectIcon->setPixmap(QPixmap(kNotConnectedFrame));
    animationTimer_.setSingleShot(true);
    animationTimer_.start(300);
}

}  // namespace tolvane
