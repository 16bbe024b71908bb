// The program's one dialog: options, OVMS ID, server state, the drive list, and the
// three job threads behind Refresh, Configure and the reachability check. Jobs touch
// no widget: each gets its input when it starts, and the GUI thread applies what it
// left once the job has handed it over (progresBar_si, then the job's finished()).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigureJob.h"
#include "app/DriveManager.h"
#include "app/DriveSource.h"
#include "app/Executor.h"
#include "app/ServerLink.h"

namespace Ui {
class Tolvane;
}

namespace tolvane {

// What the dialog works through; the two links outlive it.
struct TolvaneServices {
    ServerLink& server;
    DriveSource& drives;
    std::string serverHost;              // the management server's host name
    std::filesystem::path libraryDir;    // where wrapper and settings libraries are loaded from
};

class Tolvane : public QDialog {
    Q_OBJECT

public:
    explicit Tolvane(const TolvaneServices& services, QWidget* parent = nullptr);
    // Waits for a job that still runs; the network time-outs bound the wait.
    ~Tolvane() override;

    void BuildDriveList();
    void AdjustFontsForDpi(int dpiX, int dpiY);
    void ApplyFusionStyle();
    // False, with its info text, when "Enable OVMS" is checked and the ID field is empty.
    bool ValidateHostedId();
    // Returns once no job runs; the results of ended jobs are applied by queued slots.
    void WaitForJobs();
    // Closing while a configure runs starts no further drive: the window stays, saying so,
    // until the drive in flight has finished its step, and closes then.
    void done(int result) override;

signals:
    void progresBar_si();

private slots:
    void OnBtnRefresh();
    void OnBtnEnableOVMS();
    void OnBtnConfigure();
    void DoSignalAnimation();
    void StopRefreshThread();
    void StopConfigThread();
    void StopConnectivityThread();
    void progresBar_sl();

private:
    static int ServerThreadProc(void* self);
    static int RefreshThreadProc(void* self);
    static int ConfigureThreadProc(void* self);
    void ConnectSignals();
    void StartJob(Executor& job, const char* name, Executor::JobFunction function);
    void ShowBusy(bool busy);
    ConfigureRequest TakeConfigureRequest();

    std::unique_ptr<Ui::Tolvane> ui_;
    ServerLink& server_;
    const std::string serverHost_;
    DriveManager manager_;
    QTimer animationTimer_;
    bool connected_ = false;

    // The last refresh, as the refresh job left it.
    std::vector<std::string> drives_;
    std::vector<bool> inUse_;
    std::string refreshInfo_;
    QList<QCheckBox*> driveCheckBoxes_;  // one per drive, owned by the list's content widget

    // The configure run: its request, the boxes of its drives, and its result lines.
    ConfigureRequest request_;
    QList<QPointer<QCheckBox>> requestedBoxes_;
    std::vector<std::string> resultLines_;

    std::atomic<bool> reachable_ = false;  // written by the server job
    std::atomic<bool> closing_ = false;    // read by the configure job between drives
    int closeResult_ = 0;

    std::unique_ptr<Executor> refreshJob_, configureJob_, serverJob_;
};

}  // namespace tolvane
